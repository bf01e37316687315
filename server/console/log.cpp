// The game's log as the console reads it: filtered, newest first, and as CSV.

#include "server/console/console.hpp"

namespace fb::server::console {

namespace {

// A log line's kind is its first word: "applied", "opened", "deal", "set", "killed", "hacked"
// (loot taken), "hack" (a hack opened, refused or failed), "login", "gm".
std::string kindOf(const std::string& what) {
    return what.substr(0, what.find(' '));
}

std::string csvField(const std::string& s) {
    // Quoted always; a leading formula character is defused for spreadsheets.
    std::string out = "\"";
    if (!s.empty() && std::string_view("=+-@").find(s.front()) != std::string_view::npos)
        out += '\'';
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

json Console::events(const LogFilter& f) {
    for (char c : f.kind)
        if (c < 'a' || c > 'z')
            throw ApiError(400, "Неизвестный вид записи");
    const Reading r = reading();
    Stmt s = game_.store_.db.query(
        "SELECT e.pk, e.at, e.character, COALESCE(c.name, ''), e.what, e.before_value, "
        "e.after_value FROM events e "
        "LEFT JOIN characters c ON c.pk = e.character "
        "WHERE (?1 = 0 OR e.character = ?1) AND (?2 = '' OR e.what LIKE ?2 || ' %') "
        "AND (?3 = 0 OR e.at >= ?3) AND (?4 = 0 OR e.at <= ?4) AND e.pk > ?5 "
        "ORDER BY e.pk DESC LIMIT ?6",
        f.character, f.kind, f.since, f.until, f.afterPk, f.limit);
    json out = json::array();
    while (s.step()) {
        const std::string what = s.text(4);
        out.push_back({{"pk", s.i64(0)},
                       {"at", iso(s.i64(1))},
                       {"at_us", s.i64(1)},
                       {"character", s.i32(2)},
                       {"name", s.text(3)},
                       {"kind", kindOf(what)},
                       {"what", what},
                       {"before", s.text(5)},
                       {"after", s.text(6)}});
    }
    return out;
}

std::string Console::eventsCsv(const LogFilter& filter) {
    std::string out = "pk,at,character,name,kind,what,before,after\r\n";
    for (const auto& e : events(filter))
        out += std::to_string(e.at("pk").get<std::int64_t>()) + "," +
               csvField(e.at("at").get<std::string>()) + "," +
               std::to_string(e.at("character").get<int>()) + "," +
               csvField(e.at("name").get<std::string>()) + "," +
               csvField(e.at("kind").get<std::string>()) + "," +
               csvField(e.at("what").get<std::string>()) + "," +
               csvField(e.at("before").get<std::string>()) + "," +
               csvField(e.at("after").get<std::string>()) + "\r\n";
    return out;
}

} // namespace fb::server::console
