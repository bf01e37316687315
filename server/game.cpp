#include "server/game.hpp"

#include "server/schema.hpp"

namespace fb::server {

namespace {

LoginRules loginRules(const GameOptions& o) {
    return {o.loginFailuresPerAddressPerMinute, o.maxPinFailures, o.pinLockoutSeconds};
}

} // namespace

Game::Game(const std::string& dbPath, World world, GameOptions options)
    : options_(options), store_(dbPath, std::move(world)), features_(store_),
      sheets_(store_, features_), transitions_(store_, features_), deals_(store_, features_),
      hacks_(store_, features_), keys_(store_), limits_(loginRules(options)),
      sessions_(store_, options.sessionLifetimeSeconds, options.maxSessionsPerPlayer) {
    prepareStore(store_, features_, options_.pinHashIterations);
    std::vector<WorldPlayer>().swap(store_.players); // in the store from here
    sheets_.keepSheets();
}

template <class F> json Game::change(F&& f) {
    std::lock_guard lock(mutex_);
    Transaction tx(store_.db);
    // A keyed repeat is answered from what was done; the key and its answer are kept in the
    // change's own transaction, so a change and its key are stored together or not at all.
    const KeyedRequest* keyed = KeyedRequestScope::current();
    const std::int64_t now = keyed ? nowMicros() : 0;
    if (keyed) {
        if (auto stored = keys_.answered(*keyed, now))
            return *stored;
    }
    json out = f();
    if (keyed)
        keys_.keep(*keyed, out, now);
    tx.commit();
    return out;
}

// ---- sessions ----

std::string Game::login(const json& body, const std::string& source, const std::string& presented) {
    requireObject(body);
    const int pk = reqInt(body, "pk");
    const std::string pin = reqString(body, "password");
    const Text refused = "Неверный номер игрока или PIN";
    StoredPin stored;
    {
        std::lock_guard lock(mutex_);
        const auto now = LoginLimits::Clock::now();
        limits_.admitAddress(source, now);
        limits_.checkLockout(pk, now);
        stored = sessions_.storedPin(pk, options_.pinHashIterations);
        if (stored.known())
            limits_.guessStarted(pk);
        limits_.addressGuessStarted(source);
    }
    // The slow hash runs outside the lock; an unknown player costs the same time.
    const bool ok = stored.matches(pin);
    std::lock_guard lock(mutex_);
    const auto now = LoginLimits::Clock::now();
    limits_.addressGuessEnded(source, ok, now);
    if (!stored.known())
        throw ApiError(400, refused); // unknown players leave no trace in the player counters
    limits_.guessEnded(pk, ok, now);
    Transaction tx(store_.db);
    const int character = sessions_.characterOf(pk);
    if (!ok) {
        // A guess at someone's PIN is for the game master to see; the login is refused all the
        // same.
        if (character != 0)
            store_.event(character, "login refused: wrong PIN");
        tx.commit();
        throw ApiError(400, refused);
    }
    std::string token = sessions_.open(pk, presented);
    if (character != 0)
        store_.event(character, "login accepted");
    tx.commit();
    return token;
}

std::optional<int> Game::sessionPlayer(const std::string& token) {
    std::optional<std::pair<int, std::int64_t>> found;
    {
        const Reading reading(*this);
        found = sessions_.find(token);
    }
    if (!found)
        return std::nullopt;
    if (sessions_.expired(found->second)) {
        // An expired session goes for good; dropping it is a write.
        std::lock_guard lock(mutex_);
        sessions_.end(token);
        return std::nullopt;
    }
    return found->first;
}

int Game::characterOf(int player) {
    const Reading reading(*this);
    return sessions_.characterOf(player);
}

// ---- sheets ----

json Game::player(int callerPlayer, int id) {
    const Reading reading(*this);
    return sheets_.player(callerPlayer, id);
}

json Game::character(int caller, int id) {
    const Reading reading(*this);
    return sheets_.character(caller, id);
}

std::string Game::characterText(int caller, int id) {
    const Reading reading(*this);
    return sheets_.characterText(caller, id);
}

json Game::setFeature(int caller, int id, const json& body) {
    const FeatureEdit edit = FeatureEdit::from(body);
    return change([&] { return sheets_.setFeature(caller, id, edit); });
}

json Game::kill(int caller, int id) {
    return change([&] { return sheets_.kill(caller, id); });
}

json Game::featureTypes() {
    return sheets_.featureTypes(); // the world's, fixed for the run
}

void Game::restoreStore(const std::string& path) {
    std::lock_guard lock(mutex_);
    store_.db.restoreFrom(path);
    sheets_.forget();
    deals_.forget();
    hacks_.forget();
    limits_ = LoginLimits(loginRules(options_));
}

std::vector<Game::Feature> Game::everyFeature() {
    std::lock_guard lock(mutex_);
    return features_.all();
}

// ---- transitions ----

std::string Game::transitions(int caller) {
    const Reading reading(*this);
    return transitions_.listText(caller);
}

json Game::transition(int caller, const std::string& key) {
    const Reading reading(*this);
    return transitions_.one(caller, key);
}

json Game::applyTransition(int caller, const std::string& key, const json& body) {
    Transitions::checkBody(body, key);
    return change([&] { return transitions_.apply(caller, key); });
}

// ---- deals ----

json Game::deals(int caller) {
    const Reading reading(*this);
    return deals_.list(caller);
}

json Game::createDeal(int caller, const json& body) {
    const NewDeal d = NewDeal::from(body);
    return change([&] { return deals_.create(caller, d); });
}

json Game::deal(int caller, int pk) {
    const Reading reading(*this);
    return deals_.one(caller, pk);
}

json Game::updateDeal(int caller, int pk, const json& body) {
    const DealChange c = DealChange::from(body);
    return change([&] { return deals_.update(caller, pk, c); });
}

json Game::addOperation(int caller, const json& body) {
    const NewOperation op = NewOperation::from(body);
    return change([&] { return deals_.addOperation(caller, op); });
}

json Game::updateOperation(int caller, int pk, const json& body) {
    const OperationChange c = OperationChange::from(body);
    return change([&] { return deals_.updateOperation(caller, pk, c); });
}

json Game::removeOperation(int caller, int pk) {
    return change([&] { return deals_.removeOperation(caller, pk); });
}

// ---- hacks ----

json Game::hackLevel(int caller, int target) {
    const Reading reading(*this);
    return hacks_.level(caller, target);
}

// A hack is for the game master to see, the refused ones too: their row is written on its
// own, as the refusal left no change to write it with.
void Game::logHack(int caller, int target, const std::string& what) {
    std::lock_guard lock(mutex_);
    Transaction tx(store_.db);
    store_.tick();
    store_.event(caller, "hack " + std::to_string(target) + " " + what);
    tx.commit();
}

json Game::hackInspect(int caller, int target) {
    Hacks::Inspection opened;
    try {
        const Reading reading(*this);
        opened = hacks_.inspect(caller, target);
    } catch (const ApiError& e) {
        logHack(caller, target, std::string("refused: ") + e.what());
        throw;
    }
    logHack(caller, target, "opened: " + std::to_string(opened.pieces) + " pieces to take");
    return std::move(opened.loot);
}

json Game::hack(int caller, int target, const json& body) {
    const auto loot = hacks_.readLoot(body, caller);
    try {
        return change([&] { return hacks_.take(caller, target, loot); });
    } catch (const ApiError& e) {
        logHack(caller, target, std::string("refused: ") + e.what());
        throw;
    }
}

} // namespace fb::server
