/*
 * Reads players' and characters' sheets out of the database as JSON and applies the two changes a
 * player can make here, setting a feature and killing a character. A character's own sheet is also
 * kept as text: characterText fills the cache, and the hooks set up by keepSheets empty it when a
 * table behind the sheet changes. Readers share the store, so the cache has a mutex of its own.
 * Both edits check first, then take a tick, which stamps the character and the log line alike.
 */
#include "server/sheets.hpp"

#include "server/feature_changes.hpp"

#include "common/numbers.hpp"

namespace fb::server {

// Looks at the shape of the body alone; whether the feature exists and takes the value is settled
// in setFeature.
FeatureEdit FeatureEdit::from(const json& body) {
    requireObject(body);
    FeatureEdit e;
    e.resource = reqInt(body, "resource");
    e.value = reqString(body, "value");
    return e;
}

void Sheets::keepSheets() {
    // Changes come while readers are kept out, so a sheet dropped here is never put back from
    // a read of the old state.
    const auto drop = [this](std::int64_t character) {
        std::lock_guard lock(cacheMutex_);
        cache_.erase(static_cast<int>(character));
    };
    // Each hook names the column that holds the character to drop; in characters that is the row's
    // own pk.
    store_.db.onChange("features", "character", drop);
    store_.db.onChange("characters", "pk", drop);
    store_.db.onChange("status_history", "character", drop);
    // The cache does not record which sheets show a location, so a change to one drops them all.
    store_.db.onChange("locations", "pk", [this](std::int64_t) {
        std::lock_guard lock(cacheMutex_);
        cache_.clear();
    });
    std::lock_guard lock(cacheMutex_);
    // Set after the hooks are in place, so no sheet is kept that a change could not drop.
    keeping_ = true;
}

void Sheets::forget() {
    std::lock_guard lock(cacheMutex_);
    cache_.clear();
}

json Sheets::player(int callerPlayer, int id) {
    Db& db = store_.db;
    Stmt s = db.query("SELECT p.nickname, p.real_name, p.character, p.location, l.name, "
                      "p.medical_info, p.payed, p.comments, p.last_modified FROM players p "
                      "LEFT JOIN locations l ON l.pk = p.location WHERE p.pk = ?",
                      id);
    if (!s.step())
        throw ApiError(404, Text("Игрок %1 не найден").arg(id));
    // The existence check above comes first, so an unknown id is a 404 for every caller; the
    // personal columns are left out from here on.
    if (id != callerPlayer)
        return {{"pk", id}, {"character", s.i32(2)}};
    json contacts = json::array();
    Stmt c = db.query("SELECT type, contact FROM contacts WHERE player = ? ORDER BY pos", id);
    while (c.step())
        contacts.push_back({{"type", c.text(0)}, {"contact", c.text(1)}});
    // The join leaves the name null when no location row matches, so a player without a location
    // gets a JSON null.
    json location = s.isNull(4) ? json(nullptr) : json{{"pk", s.i32(3)}, {"name", s.text(4)}};
    return {{"pk", id},
            {"nickname", s.text(0)},
            {"real_name", s.text(1)},
            {"character", s.i32(2)},
            {"location", location},
            {"medical_info", s.text(5)},
            {"contacts", contacts},
            {"payed", s.b(6)},
            {"last_modified", iso(s.i64(8))},
            {"comments", json::parse(s.text(7))}};
}

// Whatever table this reads needs a hook in keepSheets, or characterText would go on serving the
// old text after a change there.
json Sheets::characterJson(int pk) {
    Db& db = store_.db;
    Stmt s = db.query("SELECT c.name, c.status, c.location, l.name, c.last_modified "
                      "FROM characters c LEFT JOIN locations l ON l.pk = c.location "
                      "WHERE c.pk = ?",
                      pk);
    if (!s.step())
        throw ApiError(404, Text("Персонаж %1 не найден").arg(pk));
    json fs = json::array();
    for (const auto& f : features_.of(pk))
        fs.push_back(features_.toJson(f));
    json history = json::array();
    // Ordered by rowid, which lists the changes as they were inserted even if stamps were equal.
    Stmt h =
        db.query("SELECT status, at FROM status_history WHERE character = ? ORDER BY rowid", pk);
    while (h.step())
        history.push_back({{"status", h.text(0)}, {"timestamp", iso(h.i64(1))}});
    json location = s.isNull(3) ? json(nullptr) : json{{"pk", s.i32(2)}, {"name", s.text(3)}};
    return {{"pk", pk},
            {"name", s.text(0)},
            {"features", fs},
            {"location", location},
            {"current_status", s.text(1)},
            {"status_history", history},
            {"last_modified", iso(s.i64(4))}};
}

json Sheets::character(int caller, int id) {
    if (id == caller)
        return characterJson(id);
    Stmt s = store_.db.query("SELECT name FROM characters WHERE pk = ?", id);
    if (!s.step())
        throw ApiError(404, Text("Персонаж %1 не найден").arg(id));
    return {{"pk", id}, {"name", s.text(0)}};
}

std::string Sheets::characterText(int caller, int id) {
    if (id != caller)
        return character(caller, id).dump();
    {
        // On a miss the lock is released before the sheet is built, so other phones' cached reads
        // need not wait. Two readers may then build the same sheet, and the second stores an equal
        // text over the first.
        std::lock_guard lock(cacheMutex_);
        if (!keeping_)
            return characterJson(id).dump();
        if (auto it = cache_.find(id); it != cache_.end())
            return it->second;
    }
    // Writers are kept out while we read, so nothing changes the sheet before it is kept.
    std::string text = characterJson(id).dump();
    std::lock_guard lock(cacheMutex_);
    cache_[id] = text;
    return text;
}

json Sheets::setFeature(int caller, int id, const FeatureEdit& edit) {
    store_.requireCharacter(id);
    if (id != caller)
        throw ApiError(403, "Можно менять только признаки своего персонажа");
    // Looked up by the caller's character, which the check above has shown to be the same as id.
    auto f = features_.byResource(caller, edit.resource);
    if (!f)
        throw ApiError(404, Text("Признак с ресурсом %1 не найден").arg(edit.resource));
    // Must come before setValue, so that a refused value leaves the feature, the stamp and the log
    // untouched.
    features_.checkPlayerEdit(*f, edit.value);
    features_.setValue(f->pk, edit.value);
    store_.touchCharacter(caller, store_.tick());
    // `*f` was read before the write and serves as the old value; the copy with the new one saves
    // reading the feature again.
    Feature now = *f;
    now.value = edit.value;
    store_.event(caller, "set feature " + std::to_string(f->pk),
                 featureChanges(store_.world, {*f}, {now}));
    return {{"resource", edit.resource}, {"value", edit.value}};
}

json Sheets::kill(int caller, int id) {
    Db& db = store_.db;
    store_.requireCharacter(id);
    // A caller without a character row counts as not allowed.
    if (!db.scalar("SELECT may_kill FROM characters WHERE pk = ?", caller).value_or(0))
        throw ApiError(403, "Вашему персонажу не разрешено убивать");
    if (id == caller)
        throw ApiError(400, "Нельзя убить своего персонажа");
    const std::int64_t at = store_.tick();
    auto status = db.query("SELECT status FROM characters WHERE pk = ?", id);
    // The row is there, as requireCharacter has just found it under the same lock.
    status.step();
    const std::string was = status.text(0);
    // Killing a dead character again still answers success but adds no history row and no log
    // line, so a repeated request is harmless.
    if (was != "Dead") {
        db.run("UPDATE characters SET status = 'Dead', last_modified = ? WHERE pk = ?", at, id);
        db.run("INSERT INTO status_history VALUES(?, 'Dead', ?)", id, at);
        store_.event(caller, "killed " + std::to_string(id), {was, "Dead"});
    }
    return {{"success", true}};
}

json Sheets::featureTypes() const {
    json out = json::array();
    for (const auto& t : store_.world.featureTypes) {
        json j = {{"pk", t.pk}, {"name", t.name}};
        // The flags come from a table of names and member pointers, so one added to that table
        // appears here by itself.
        for (const auto& flag : kFeatureTypeFlags)
            j[flag.name] = t.*flag.member;
        out.push_back(std::move(j));
    }
    return out;
}

} // namespace fb::server
