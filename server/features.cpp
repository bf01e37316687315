/*
 * Runs the SQL on the features table and builds the rules for amounts and handovers on top of it.
 * Queries that return whole features share one column list and one row reader, and an amount is
 * the number in the text of the character's first feature of a type by pk. Nothing here opens a
 * transaction, so a move refused halfway leaves its first writes for the caller to roll back.
 */
#include "server/features.hpp"

#include "common/numbers.hpp"

#include <algorithm>
#include <limits>

namespace fb::server {

namespace {

// Feature keys start above every feature type key (types are 1..999), so an operation's
// `feature` is never ambiguous between an item and an amount of a type.
constexpr int kFirstFeaturePk = 1001;
constexpr int kFirstResource = 5001;

// The column order is fixed by read(), which takes columns by index, and by the field order of
// Feature, which it fills by position.
constexpr const char* kSelect =
    "SELECT pk, character, type, value, value_pk, resource FROM features";

std::vector<Feature> read(Stmt& s) {
    std::vector<Feature> out;
    while (s.step())
        out.push_back({s.i32(0), s.i32(1), s.i32(2), s.text(3), s.i32(4), s.i32(5)});
    return out;
}

} // namespace

std::vector<Feature> Features::of(int character) {
    Stmt s = store_.db.query(std::string(kSelect) + " WHERE character = ? ORDER BY pk", character);
    return read(s);
}

std::vector<Feature> Features::all() {
    Stmt s = store_.db.query(std::string(kSelect) + " ORDER BY pk");
    return read(s);
}

std::vector<Feature> Features::ofType(int character, int type) {
    Stmt s = store_.db.query(std::string(kSelect) + " WHERE character = ? AND type = ? ORDER BY pk",
                             character, type);
    return read(s);
}

// The types travel as one bound JSON array, so the statement text is the same for any number of
// them: {3, 7} becomes "[3,7]". An empty list becomes "[]" and matches no rows.
std::vector<Feature> Features::ofTypes(int character, const std::vector<int>& types) {
    if (types.size() == 1)
        return ofType(character, types.front());
    std::string list = "[";
    for (int t : types)
        list += (list.size() > 1 ? "," : "") + std::to_string(t);
    list += "]";
    Stmt s = store_.db.query(std::string(kSelect) +
                                 " WHERE character = ? AND type IN (SELECT value FROM "
                                 "json_each(?)) ORDER BY pk",
                             character, list);
    return read(s);
}

std::optional<Feature> Features::byResource(int character, int resource) {
    Stmt s = store_.db.query(std::string(kSelect) + " WHERE resource = ? AND character = ?",
                             resource, character);
    auto found = read(s);
    return found.empty() ? std::nullopt : std::optional<Feature>(found.front());
}

// The owner is part of the condition, so another character's key gives nullopt just as a key that
// doesn't exist.
std::optional<Feature> Features::byPk(int character, int pk) {
    Stmt s = store_.db.query(std::string(kSelect) + " WHERE pk = ? AND character = ?", pk,
                             character);
    auto found = read(s);
    return found.empty() ? std::nullopt : std::optional<Feature>(found.front());
}

bool Features::holdsType(int character, int type) {
    return store_.db
               .scalar("SELECT EXISTS(SELECT 1 FROM features WHERE character = ? AND type = ?)",
                       character, type)
               .value_or(0) != 0;
}

bool Features::holdsValue(int character, int type, const std::string& value) {
    return store_.db
               .scalar("SELECT EXISTS(SELECT 1 FROM features WHERE character = ? AND type = ? "
                       "AND value = ?)",
                       character, type, value)
               .value_or(0) != 0;
}

// Lowest pk first, the same row addToAmount() takes from the front of ofType(), so reading and
// changing an amount agree on the feature.
std::optional<std::string> Features::firstValue(int character, int type) {
    Stmt s = store_.db.query(
        "SELECT value FROM features WHERE character = ? AND type = ? ORDER BY pk LIMIT 1",
        character, type);
    return s.step() ? std::optional<std::string>(s.text(0)) : std::nullopt;
}

int Features::amount(int character, int type) {
    const auto v = firstValue(character, type);
    return v ? ParseWhole32(*v).value_or(0) : 0;
}

// The next key of a counter: above every key it ever gave and every key in the table, so the
// key of a removed feature is never given to another one that a pending deal could then move.
int Features::nextKey(const char* counter, const char* column, int floor) {
    Db& db = store_.db;
    std::int64_t last =
        db.scalar("SELECT last FROM key_counters WHERE name = ?", counter).value_or(0);
    // The column name is spliced in because SQL can't bind names; insert() passes only literals.
    last = std::max(last,
                    db.scalar(std::string("SELECT MAX(") + column + ") FROM features").value_or(0));
    // With no keys yet, last is 0 and the floor wins: max(1, 1001) = 1001. With last at 1200 the
    // next is 1201.
    const std::int64_t next = std::max<std::int64_t>(last + 1, floor);
    // Checked in 64 bits, before the cast to int could spoil the value.
    if (next > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error(std::string("no ") + counter + " keys left");
    db.run("INSERT INTO key_counters VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET last = "
           "excluded.last",
           counter, next);
    return static_cast<int>(next);
}

int Features::insert(int character, int type, const std::string& value, int valuePk) {
    const int pk = nextKey("feature", "pk", kFirstFeaturePk);
    const int resource = nextKey("resource", "resource", kFirstResource);
    // The values are positional, so their order must follow the table's columns.
    store_.db.run("INSERT INTO features VALUES(?,?,?,?,?,?)", pk, character, type, value, valuePk,
                  resource);
    return pk;
}

void Features::setValue(int pk, const std::string& value) {
    store_.db.run("UPDATE features SET value = ? WHERE pk = ?", value, pk);
}

void Features::remove(int pk) {
    store_.db.run("DELETE FROM features WHERE pk = ?", pk);
}

void Features::addToAmount(int character, int type, std::int64_t delta) {
    const auto& t = store_.type(type);
    const auto fs = ofType(character, type);
    const auto it = fs.begin();
    // Text that isn't a whole number counts as 0 and is overwritten by the sum. The 64-bit type
    // lets a sum pass the 32-bit limits and be caught below.
    const std::int64_t have = it == fs.end() ? 0 : ParseWhole32(it->value).value_or(0);
    const std::int64_t now = have + delta;
    // Holding 300, a delta of -500 gives -200: refused for a non_negative type, stored as "-200"
    // for another.
    if (t.non_negative && now < 0)
        throw MoveRefused{Text("недостаточно %1").arg(quoted(t.name))};
    if (now > std::numeric_limits<std::int32_t>::max() ||
        now < std::numeric_limits<std::int32_t>::min())
        throw MoveRefused{Text("слишком большое значение %1").arg(quoted(t.name))};
    if (it == fs.end())
        insert(character, type, std::to_string(now));
    else
        setValue(it->pk, std::to_string(now));
}

void Features::moveAmount(int from, int to, int type, std::int64_t amount) {
    // Without this, addToAmount() would create a "0" feature for a character that has none.
    if (amount == 0)
        return;
    // The giver goes first, so a shortage is refused before the receiver is touched.
    addToAmount(from, type, -amount);
    addToAmount(to, type, amount);
}

void Features::moveItem(const Feature& f, int to) {
    const auto& t = store_.type(f.type);
    for (const auto& g : ofType(to, f.type)) {
        if (t.unique)
            throw MoveRefused{Text("у получателя уже есть %1").arg(quoted(t.name))};
        if (t.unique_with_value && g.value == f.value)
            throw MoveRefused{Text("у получателя уже есть такой %1").arg(quoted(t.name))};
    }
    // A copy gets a fresh pk and resource and the giver keeps the original; otherwise the same row
    // changes owner and keeps both numbers.
    if (t.replicable)
        insert(to, f.type, f.value, f.valuePk);
    else
        store_.db.run("UPDATE features SET character = ? WHERE pk = ?", to, f.pk);
}

json Features::toJson(const Feature& f) const {
    const WorldFeatureType* t = store_.world.typeByPk(f.type);
    return {{"pk", f.pk},       {"type", f.type},        {"name", t ? t->name : ""},
            {"value", f.value}, {"value_pk", f.valuePk}, {"resource", f.resource}};
}

void Features::checkPlayerEdit(const Feature& f, const std::string& value) {
    const auto& t = store_.type(f.type);
    if (!t.editable || t.integer)
        throw ApiError(403, Text("Признак %1 нельзя изменить").arg(quoted(t.name)));
    if (f.type != store_.world.contactType)
        return;
    // This tests the stored value, not the new one, so a slot can be filled only while it still
    // reads "EMPTY".
    if (f.value != "EMPTY")
        throw ApiError(403, "Контакт уже записан: его нельзя изменить");
    const auto who = ParseWhole32(value);
    // The empty result is tested first, as the later conditions dereference it.
    if (!who || *who == f.character || !store_.characterExists(*who))
        throw ApiError(400, "В контакт записывают номер другого персонажа");
}

} // namespace fb::server
