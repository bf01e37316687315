// The game master's changes. Each runs under the game's exclusive lock in one transaction
// together with its row in the log, so neither can be left without the other.

#include "server/console/console.hpp"

#include "server/feature_changes.hpp"
#include "server/secrets.hpp"

#include "common/numbers.hpp"

namespace fb::server::console {

namespace {

// Whitespace is trimmed before the test, so a reason made of spaces is refused like a missing one.
// change() calls this before taking the lock, so a request without a reason never reaches the
// store.
std::string reasonOf(const json& body) {
    const auto r = optString(body, "reason");
    const std::string reason = r ? std::string(TrimAsciiSpace(*r)) : std::string();
    if (reason.empty())
        throw ApiError(400, "Укажите причину изменения");
    // The limit counts bytes, not letters: a Cyrillic letter takes two bytes in UTF-8, so about
    // 500 Russian letters fit.
    if (reason.size() > 1000)
        throw ApiError(400, "Причина длиннее 1000 байт");
    return reason;
}

const WorldFeatureType& typeOf(Store& store, const json& body) {
    return store.type(reqInt(body, "type"));
}

// Proves that the player exists before anything is written. Without it an UPDATE or DELETE for an
// unknown number would match no row, and the change would still be logged as done.
int playerOf(Store& store, const json& body) {
    const int player = reqInt(body, "player");
    if (!store.db.scalar("SELECT 1 FROM players WHERE pk = ?", player))
        throw ApiError(404, "Игрок " + std::to_string(player) + " не найден");
    return player;
}

// The log is kept by character, so a change to a player is filed under the character that player
// holds, or under 0 when the query gives no value.
int characterOfPlayer(Store& store, int player) {
    return static_cast<int>(
        store.db.scalar("SELECT character FROM players WHERE pk = ?", player).value_or(0));
}

} // namespace

json Console::change(const ConsoleSession& who, const json& body) {
    requireObject(body);
    const std::string op = reqString(body, "op");
    const std::string reason = reasonOf(body);
    // The slow hash of a new PIN runs before the lock, as a login's does.
    std::optional<NewPin> pin;
    // pin is filled for set_pin alone, so the chain below can test pin itself where the other
    // branches compare op.
    if (op == "set_pin")
        pin = newPin(body);
    std::lock_guard lock(game_.mutex_);
    // Declared after the lock, so it is destroyed first: the transaction has ended, committed or
    // not, before another thread can take the lock. A branch that throws never reaches commit().
    Transaction tx(game_.store_.db);
    json out;
    // setAmount() and lockPlayer() each serve two operations and read op from the body again to
    // tell them apart.
    if (op == "set_amount" || op == "add_amount")
        out = setAmount(who, body, reason);
    else if (op == "add_feature")
        out = addFeature(who, body, reason);
    else if (op == "remove_feature")
        out = removeFeature(who, body, reason);
    else if (op == "lock" || op == "unlock")
        out = lockPlayer(who, body, reason);
    else if (pin)
        out = setPin(who, body, *pin, reason);
    else
        throw ApiError(400, "Неизвестное изменение " + quoted(op));
    tx.commit();
    return out;
}

// The text must start with "gm " because the log takes a row's first word as its kind and filters
// by it. For login anna it reads "gm anna: locked player 7; причина: " and then the reason.
void Console::logChange(const ConsoleSession& who, int character, const std::string& what,
                        const std::string& reason, const LoggedValues& values) {
    game_.store_.event(character, "gm " + who.login + ": " + what + "; причина: " + reason, values);
}

// Both operations end in addToAmount(), so a wanted total is first turned into a difference. With
// 30 held, set_amount 50 adds 20 and set_amount 10 adds -20, while add_amount 10 adds 10 as given.
// A move the game refuses comes back as a 400 with its explanation.
json Console::setAmount(const ConsoleSession& who, const json& body, const std::string& reason) {
    Store& store = game_.store_;
    const int character = reqInt(body, "character");
    store.requireCharacter(character);
    const auto& t = typeOf(store, body);
    if (!t.integer)
        throw ApiError(400, quoted(t.name) + " — не количество");
    const std::int64_t value = reqInt(body, "value");
    // change() holds the exclusive lock, so the amount cannot move between this read and the
    // difference computed from it.
    const std::int64_t before = game_.features_.amount(character, t.pk);
    const bool adding = reqString(body, "op") == "add_amount";
    try {
        game_.features_.addToAmount(character, t.pk, adding ? value : value - before);
    } catch (const MoveRefused& e) {
        throw ApiError(400, "Нельзя: " + e.why.ru());
    }
    // Read back after the move, so the answer and the log show the amount as it now stands.
    const int after = game_.features_.amount(character, t.pk);
    store.touchCharacter(character, store.tick());
    logChange(who, character,
              t.name + " " + std::to_string(before) + " -> " + std::to_string(after), reason,
              {t.name + " " + std::to_string(before), t.name + " " + std::to_string(after)});
    return {{"success", true}, {"before", before}, {"after", after}};
}

json Console::addFeature(const ConsoleSession& who, const json& body, const std::string& reason) {
    Store& store = game_.store_;
    const int character = reqInt(body, "character");
    store.requireCharacter(character);
    const auto& t = typeOf(store, body);
    const std::string value = optString(body, "value").value_or("");
    if (t.integer)
        throw ApiError(400, quoted(t.name) + " — количество: измените его, а не добавляйте");
    // Together with the next check: a value must be present exactly when the type expects one. A
    // missing value and an empty one count alike, since both became an empty string above.
    if (t.expects_value && value.empty())
        throw ApiError(400, quoted(t.name) + " требует значения");
    if (!t.expects_value && !value.empty())
        throw ApiError(400, quoted(t.name) + " не имеет значения");
    // A unique type allows one feature whatever its value; unique_with_value allows several while
    // their values differ. With the value red held, the second kind still takes blue but refuses
    // another red.
    for (const auto& f : game_.features_.of(character)) {
        if (f.type != t.pk)
            continue;
        if (t.unique)
            throw ApiError(400, "У персонажа уже есть " + quoted(t.name));
        if (t.unique_with_value && f.value == value)
            throw ApiError(400, "У персонажа уже есть такой " + quoted(t.name));
    }
    const int pk = game_.features_.insert(character, t.pk, value);
    store.touchCharacter(character, store.tick());
    // The log compares features before and after: an empty list against this one reads as an
    // addition. removeFeature() passes the two lists the other way round.
    const Feature made{pk, character, t.pk, value, 0, 0};
    logChange(who, character,
              "added " + t.name + (value.empty() ? "" : " = " + value) + " (#" +
                  std::to_string(pk) + ")",
              reason, featureChanges(store.world, {}, {made}));
    return {{"success", true}, {"pk", pk}};
}

json Console::removeFeature(const ConsoleSession& who, const json& body,
                            const std::string& reason) {
    Store& store = game_.store_;
    const int character = reqInt(body, "character");
    store.requireCharacter(character);
    // The character goes into the lookup with the feature's number, and finding nothing is
    // answered with 404 before any write.
    const auto f = game_.features_.byPk(character, reqInt(body, "feature"));
    if (!f)
        throw ApiError(404, "У персонажа нет такого признака");
    // An item on offer in an open deal would leave the deal naming nothing.
    if (store.db.scalar("SELECT 1 FROM deal_operations o JOIN deals d ON d.pk = o.deal "
                        "WHERE o.feature = ? AND d.status = 0",
                        f->pk))
        throw ApiError(400, "Признак предложен в открытой сделке");
    game_.features_.remove(f->pk);
    store.touchCharacter(character, store.tick());
    // The world may not know the feature's type, and t is then null; the log falls back to the
    // type's number.
    const WorldFeatureType* t = store.world.typeByPk(f->type);
    logChange(who, character,
              "removed " + (t ? t->name : std::to_string(f->type)) +
                  (f->value.empty() ? "" : " = " + f->value) + " (#" + std::to_string(f->pk) + ")",
              reason, featureChanges(store.world, {*f}, {}));
    return {{"success", true}};
}

// Repeating an operation is not refused: the log row then shows the same state on both sides, such
// as locked and locked.
json Console::lockPlayer(const ConsoleSession& who, const json& body, const std::string& reason) {
    Store& store = game_.store_;
    const int player = playerOf(store, body);
    const bool lock = reqString(body, "op") == "lock";
    const bool was =
        store.db.scalar("SELECT 1 FROM gm_player_locks WHERE player = ?", player).has_value();
    // Advanced before the insert, because the lock's row stores lastTick().
    store.tick();
    if (lock) {
        store.db.run("INSERT OR IGNORE INTO gm_player_locks VALUES(?, ?)", player,
                     store.lastTick());
        store.db.run("DELETE FROM sessions WHERE player = ?", player); // a stolen phone is out
    } else {
        // Only the lock is lifted. The sessions deleted when it was set do not come back, so the
        // player has to sign in again.
        store.db.run("DELETE FROM gm_player_locks WHERE player = ?", player);
    }
    logChange(who, characterOfPlayer(store, player),
              std::string(lock ? "locked" : "unlocked") + " player " + std::to_string(player),
              reason, {was ? "locked" : "unlocked", lock ? "locked" : "unlocked"});
    return {{"success", true}};
}

// Runs before the lock is taken, so it may read the request and the game's options but not the
// store. The fresh random salt gives two players with the same PIN different hashes.
Console::NewPin Console::newPin(const json& body) const {
    const std::string pin = reqString(body, "pin");
    // 0042 passes, being kept as text with its zeros; 42 and 12a4 are refused.
    if (pin.size() != 4 || pin.find_first_not_of("0123456789") != std::string::npos)
        throw ApiError(400, "PIN — четыре цифры");
    NewPin out{randomHex(16), {}, game_.options_.pinHashIterations};
    out.hash = pinHash(pin, out.salt, out.rounds);
    return out;
}

json Console::setPin(const ConsoleSession& who, const json& body, const NewPin& pin,
                     const std::string& reason) {
    Store& store = game_.store_;
    const int player = playerOf(store, body);
    // Salt, hash and rounds are replaced in one statement, since a PIN can be checked only against
    // the three that belong together.
    store.db.run("UPDATE players SET pin_salt = ?, pin_hash = ?, pin_iterations = ? WHERE pk = ?",
                 pin.salt, pin.hash, pin.rounds, player);
    // Sessions opened with the old PIN end here, so every phone must sign in with the new one.
    store.db.run("DELETE FROM sessions WHERE player = ?", player);
    store.tick();
    logChange(who, characterOfPlayer(store, player), "new PIN for player " + std::to_string(player),
              reason);
    return {{"success", true}};
}

} // namespace fb::server::console
