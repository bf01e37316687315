// What the game master sees: players, sheets, deals, hacks and the log, read under the game's
// shared lock through the thread's own connection, as the app's reads are.

#include "server/console/console.hpp"

#include "server/feature_changes.hpp"

#include "common/numbers.hpp"

#include <algorithm>

namespace fb::server::console {

namespace {

// Lower case for ASCII and Russian letters in UTF-8, enough to search names.
std::string folded(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Every branch writes as many bytes as it reads, so the result has the input's length and the
    // reservation is never outgrown.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[++i]);
            // Capitals whose small letters keep the lead byte D0: П is D0 9F and becomes D0 BF, п.
            if (d >= 0x90 && d <= 0x9F) { // А..П
                out += '\xD0';
                out += static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) { // Р..Я
                // The small letters from р on lie under the lead byte D1, so both bytes change: Р
                // is D0 A0 and becomes D1 80.
                out += '\xD1';
                out += static_cast<char>(d - 0x20);
            } else if (d == 0x81) { // Ё
                out += "\xD1\x91";
            } else {
                // Small а..п and other D0 letters pass unchanged. The second byte was already
                // consumed by ++i, so it has to be written here as well.
                out += '\xD0';
                out += static_cast<char>(d);
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A document's header: the JSON object at the start of its value, or none.
json documentHeader(const std::string& value) {
    if (value.empty() || value.front() != '{')
        return nullptr;
    // The header ends at the first closing brace, so only a flat object is recognised: {"a":1}text
    // gives {"a":1}, while {"a":{"b":1}} is cut after the inner brace, fails to parse and gives
    // null.
    const auto end = value.find('}');
    if (end == std::string::npos)
        return nullptr;
    try {
        json header = json::parse(value.substr(0, end + 1));
        return header.is_object() ? header : json(nullptr);
    } catch (const json::exception&) {
        return nullptr;
    }
}

constexpr std::int64_t kOnlineMicros = 5 * 60 * 1000000LL; // a request within five minutes

} // namespace

json Console::playerRow(int player, const std::string& nickname, const std::string& realName,
                        int character, const std::string& name, const std::string& status) {
    std::int64_t seen = 0;
    {
        // The mutex covers only the lookup and is released before the database query below. A
        // player not in the map keeps seen at 0, which means no known request.
        std::lock_guard lock(seenMutex_);
        if (auto it = lastSeen_.find(player); it != lastSeen_.end())
            seen = it->second;
    }
    // The row's presence alone is the lock. The query selects a constant, never NULL, so
    // has_value() is true exactly when a row exists.
    const bool locked =
        game_.store_.db.scalar("SELECT 1 FROM gm_player_locks WHERE player = ?", player)
            .has_value();
    // With seen at 0, last_seen is null and online is false. The comparison is strict, so a
    // request exactly five minutes old no longer counts as online.
    return {{"player", player},
            {"nickname", nickname},
            {"real_name", realName},
            {"character", character},
            {"name", name},
            {"status", status},
            {"last_seen", seen ? json(iso(seen)) : json(nullptr)},
            {"online", seen != 0 && nowMicros() - seen < kOnlineMicros},
            {"locked", locked}};
}

json Console::players(const std::string& query) {
    // Declared before the statement, so it is destroyed after it: the scan and playerRow's nested
    // queries all run within one reading.
    const Reading r = reading();
    const std::string q = folded(std::string(TrimAsciiSpace(query)));
    // A numeric query matches either key exactly, but also names as text: 12 finds player 12,
    // character 12 and any nickname containing 12.
    const auto number = ParseWhole32(q);
    // The filter runs here and not in SQL because SQLite's own LIKE ignores case only for ASCII.
    // The inner join leaves out players without a character row.
    Stmt s = game_.store_.db.query(
        "SELECT p.pk, p.nickname, p.real_name, c.pk, c.name, c.status FROM players p "
        "JOIN characters c ON c.pk = p.character ORDER BY p.pk");
    json out = json::array();
    while (s.step()) {
        const int player = s.i32(0), character = s.i32(3);
        const std::string nick = s.text(1), real = s.text(2), name = s.text(4);
        const bool match = q.empty() || (number && (*number == player || *number == character)) ||
                           folded(nick).find(q) != std::string::npos ||
                           folded(real).find(q) != std::string::npos ||
                           folded(name).find(q) != std::string::npos;
        if (match)
            out.push_back(playerRow(player, nick, real, character, name, s.text(5)));
    }
    return out;
}

json Console::sheet(int character) {
    const Reading r = reading();
    Store& store = game_.store_;
    store.requireCharacter(character);
    Stmt s = store.db.query("SELECT p.pk, p.nickname, p.real_name, c.name, c.status, "
                            "c.last_modified FROM characters c JOIN players p ON p.pk = c.player "
                            "WHERE c.pk = ?",
                            character);
    s.step();
    json out = playerRow(s.i32(0), s.text(1), s.text(2), character, s.text(3), s.text(4));
    out["last_modified"] = iso(s.i64(5));
    json features = json::array();
    for (const auto& f : game_.features_.of(character)) {
        // The type can be null if the world doesn't have it; the feature is still listed, with its
        // type number as the name and no flags.
        const WorldFeatureType* t = store.world.typeByPk(f.type);
        json flags = json::object();
        if (t)
            for (const auto& flag : kFeatureTypeFlags)
                flags[flag.name] = t->*flag.member;
        features.push_back({{"pk", f.pk},
                            {"resource", f.resource},
                            {"type", f.type},
                            {"type_name", t ? t->name : std::to_string(f.type)},
                            {"flags", flags},
                            {"value", f.value},
                            {"value_pk", f.valuePk},
                            {"document", documentHeader(f.value)}});
    }
    out["features"] = features;
    out["transitions"] = game_.transitions_.list(character);
    return out;
}

// An operation in the game master's words: the amount with its type's name, or the item as the
// log names it ("Medkit = ... (#1290)").
std::string Console::operationText(const json& op) {
    const Store& store = game_.store_;
    const int resource = op.at("resource"), feature = op.at("feature");
    // The resource decides what the feature number means: with 0 it is a feature type and the
    // operation moves an amount, otherwise it is the key of one row in features.
    if (resource == 0) {
        const WorldFeatureType* t = store.world.typeByPk(feature);
        return (t ? t->name : "признак " + std::to_string(feature)) + " " +
               std::to_string(op.at("amount").get<int>());
    }
    Stmt s = game_.store_.db.query(
        "SELECT character, type, value, value_pk FROM features WHERE pk = ?", feature);
    // A deal can outlive its item, so a missing row yields a text with the resource number instead
    // of an error.
    if (!s.step())
        return "предмет " + std::to_string(resource) + " (его больше нет)";
    return featureText(store.world, {feature, s.i32(0), s.i32(1), s.text(2), s.i32(3), resource});
}

json Console::deals() {
    const Reading r = reading();
    std::vector<std::pair<int, int>> rows; // deal, initiator
    Stmt s = game_.store_.db.query("SELECT pk, initiator FROM deals ORDER BY pk DESC");
    while (s.step())
        rows.emplace_back(s.i32(0), s.i32(1));
    // Answers an empty string when the character has no row, so the deal is still listed.
    auto nameOf = [&](int character) {
        Stmt n = game_.store_.db.query("SELECT name FROM characters WHERE pk = ?", character);
        return n.step() ? n.text(0) : std::string();
    };
    json out = json::array();
    for (const auto& [pk, initiator] : rows) {
        json d = game_.deals_.one(initiator, pk); // as both sides see it
        d["initiator_name"] = nameOf(d.at("initiator"));
        d["acceptor_name"] = nameOf(d.at("acceptor"));
        for (auto& op : d.at("operations"))
            op["what"] = operationText(op);
        out.push_back(std::move(d));
    }
    return out;
}

json Console::hacks() {
    // Loot taken ("hacked ...") and hacks opened, refused or failed ("hack ..."), newest first.
    LogFilter f;
    f.limit = 1000;
    f.kind = "hacked";
    // The filter holds one kind at a time, so the log is read twice, each time with the full
    // limit, as either kind alone could fill the page.
    json out = events(f);
    f.kind = "hack";
    for (auto& e : events(f))
        out.push_back(std::move(e));
    // The two lists are merely joined so far; sorting by descending key merges them and must come
    // before the cut, which drops the tail.
    std::sort(out.begin(), out.end(), [](const json& a, const json& b) {
        return a.at("pk").get<std::int64_t>() > b.at("pk").get<std::int64_t>();
    });
    // With 800 entries of one kind and 700 of the other, 1500 are sorted and the last 500, those
    // with the lowest keys, are dropped.
    if (out.size() > static_cast<std::size_t>(f.limit))
        out.erase(out.begin() + f.limit, out.end());
    return out;
}

} // namespace fb::server::console
