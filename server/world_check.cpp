#include "server/world_check.hpp"

#include "server/world.hpp"

#include "common/numbers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace fb::server {

using nlohmann::json;

std::string WorldProblem::text() const {
    std::string where = pointer.empty() ? "/" : pointer;
    std::string at = line > 0 ? " (line " + std::to_string(line) + ")" : "";
    std::string kind = severity == Severity::Warning ? "warning: " : "";
    return "world file: " + where + at + ": " + kind + message;
}

bool hasErrors(const std::vector<WorldProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(), [](const WorldProblem& p) {
        return p.severity == WorldProblem::Severity::Error;
    });
}

namespace {

constexpr int kMaxCodeNumber = 999999;

std::vector<std::string> splitKey(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dash = key.find('-', start);
        parts.push_back(key.substr(start, dash == std::string::npos ? std::string::npos
                                                                    : dash - start));
        if (dash == std::string::npos)
            return parts;
        start = dash + 1;
    }
}

// A number inside a transition key, as the app's screens read it: digits after an optional
// '-', nothing around them.
std::optional<int> keyNumber(const std::string& s) {
    if (s.empty() || s.front() == '+' || TrimAsciiSpace(s).size() != s.size())
        return std::nullopt;
    return ParseWhole32(s);
}

std::string code(char type, int n) {
    std::string digits = std::to_string(n);
    return std::string(1, type) + std::string(6 - digits.size(), '0') + digits;
}

// What a transition key means to the app's screens.
struct KeyUse {
    enum Kind { None, Plain, Lock, Scan, Virt, Trans, QuestItem, Quest, Skill } kind = None;
    int number = 0;     // the number a code carries (lock, artifact, ...)
    std::string detail; // Open/Close/Hack, Artifact/Medic
    std::string problem;
    bool warning = false;
};

KeyUse classify(const std::string& key) {
    const auto parts = splitKey(key);
    const std::string& head = parts[0];
    KeyUse u;
    auto expect = [&](std::size_t n) {
        if (parts.size() == n)
            return true;
        u.problem = "a \"" + head + "\" key has " + std::to_string(n) + " parts joined by \"-\", " +
                    "this one has " + std::to_string(parts.size());
        return false;
    };
    auto codeNumber = [&](const std::string& part, const char* what) -> bool {
        const auto n = keyNumber(part);
        if (!n || *n < 0) {
            u.problem = std::string("the ") + what + " \"" + part + "\" is not a number";
            return false;
        }
        if (*n > kMaxCodeNumber) {
            u.problem = std::string("the ") + what + " " + part +
                        " does not fit the six digits of a printed code";
            return false;
        }
        u.number = *n;
        return true;
    };
    if (key == "Init" || key == "Create-Contact" || key == "Create-File") {
        u.kind = KeyUse::Plain;
    } else if (head == "SelectRace" || head == "SelectClass" || head == "SelectCrossClass" ||
               head == "Use") {
        if (expect(2)) {
            if (parts[1].empty())
                u.problem = "the key names nothing after \"" + head + "-\"";
            else
                u.kind = KeyUse::Plain;
        }
    } else if (head == "Get" || head == "GetCross") {
        if (expect(5)) {
            if (!ParseKey(parts[3]))
                u.problem = "the skill level \"" + parts[3] +
                            "\" is not written canonically (digits only, no sign, no leading "
                            "zeros), so the skills screen cannot buy it under this key";
            else
                u.kind = KeyUse::Skill;
        }
    } else if (head == "Lock") {
        if (expect(3)) {
            if (parts[1] != "Open" && parts[1] != "Close" && parts[1] != "Hack")
                u.problem = "a lock action is Open, Close or Hack, not \"" + parts[1] + "\"";
            else if (codeNumber(parts[2], "lock number")) {
                u.kind = KeyUse::Lock;
                u.detail = parts[1];
            }
        }
    } else if (head == "Scan") {
        if (expect(4)) {
            if (parts[1] != "Artifact" && parts[1] != "Medic")
                u.problem = "a scan is of an Artifact or a Medic, not \"" + parts[1] + "\"";
            else if (parts[3].size() < 2 || !keyNumber(parts[3].substr(1)))
                u.problem = "the scan level \"" + parts[3] +
                            "\" is one letter and a number, like L1";
            else if (codeNumber(parts[2], "code number")) {
                u.kind = KeyUse::Scan;
                u.detail = parts[1];
            }
        }
    } else if (head == "Virt") {
        if (expect(2) && codeNumber(parts[1], "code number"))
            u.kind = KeyUse::Virt;
    } else if (head == "Trans") {
        if (expect(3) && codeNumber(parts[1], "code number"))
            u.kind = KeyUse::Trans;
    } else if (head == "GetQuestItem") {
        if (expect(2) && codeNumber(parts[1], "quest item number"))
            u.kind = KeyUse::QuestItem;
    } else if (head == "Quest") {
        if (expect(2) && codeNumber(parts[1], "quest number"))
            u.kind = KeyUse::Quest;
    } else {
        u.problem = "no screen of the app applies transitions headed \"" + head + "\"";
        u.warning = true;
    }
    return u;
}

class Checker {
public:
    explicit Checker(const std::string& text) : text_(text) {}

    void error(const std::string& ptr, const std::string& msg) {
        add(WorldProblem::Severity::Error, ptr, msg);
    }
    void warning(const std::string& ptr, const std::string& msg) {
        add(WorldProblem::Severity::Warning, ptr, msg);
    }
    std::vector<WorldProblem> problems;

private:
    void add(WorldProblem::Severity s, const std::string& ptr, const std::string& msg) {
        problems.push_back({s, ptr, lineOfPointer(text_, ptr), msg});
    }
    const std::string& text_;
};

const json* member(const json& j, const char* key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

std::string stringOr(const json& j, const char* key, const std::string& def = {}) {
    const json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : def;
}

const json& arrayOrEmpty(const json& j, const char* key) {
    static const json empty = json::array();
    const json* v = member(j, key);
    return v && v->is_array() ? *v : empty;
}

struct TypeInfo {
    bool integer = false;
};

// The reader's "world file: /path (line N): message" taken apart into a problem.
WorldProblem fromReader(const std::string& what) {
    WorldProblem p;
    std::string rest = what;
    const std::string prefix = "world file: ";
    if (rest.rfind(prefix, 0) == 0)
        rest = rest.substr(prefix.size());
    if (!rest.empty() && rest[0] == '/') {
        const auto colon = rest.find(": ");
        std::string where = rest.substr(0, colon);
        if (const auto l = where.find(" (line "); l != std::string::npos) {
            p.line = std::atoi(where.c_str() + l + 7);
            where = where.substr(0, l);
        }
        p.pointer = where == "/" ? "" : where;
        p.message = colon == std::string::npos ? std::string() : rest.substr(colon + 2);
    } else {
        p.message = rest;
    }
    return p;
}

} // namespace

std::vector<WorldProblem> checkWorld(const std::string& text) {
    Checker c(text);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception&) {
        // The reader's own message names the line and column.
        try {
            parseWorld(text);
        } catch (const WorldError& e) {
            c.problems.push_back(fromReader(e.what()));
        }
        return c.problems;
    }
    if (!root.is_object()) {
        c.error("", "expected an object");
        return c.problems;
    }

    // Feature types by name, for every reference below.
    std::map<std::string, TypeInfo> types;
    std::set<int> typeKeys;
    const json& ft = arrayOrEmpty(root, "feature_types");
    for (std::size_t i = 0; i < ft.size(); ++i) {
        const std::string p = "/feature_types/" + std::to_string(i);
        const std::string name = stringOr(ft[i], "name");
        if (types.count(name))
            c.error(p + "/name", "feature type \"" + name + "\" defined twice");
        if (const json* pk = member(ft[i], "pk"); pk && pk->is_number_integer() &&
                                                 !typeKeys.insert(pk->get<int>()).second)
            c.error(p + "/pk", "feature type key " + std::to_string(pk->get<int>()) + " used twice");
        const json* integer = member(ft[i], "integer");
        types[name].integer = integer && integer->is_boolean() && integer->get<bool>();
    }
    auto typeRef = [&](const json& j, const char* key, const std::string& p) -> const TypeInfo* {
        const json* v = member(j, key);
        if (!v)
            return nullptr; // a missing reference is the reader's to report
        const std::string name = v->is_string() ? v->get<std::string>() : v->dump();
        auto it = types.find(name);
        if (it == types.end()) {
            c.error(p + "/" + key, "unknown feature type \"" + name + "\"");
            return nullptr;
        }
        return &it->second;
    };
    auto valueKind = [&](const TypeInfo* t, const json& j, const std::string& p,
                         const char* typeKey) {
        const json* v = member(j, "value");
        if (!t || !v)
            return;
        if (!v->is_string()) {
            c.error(p + "/value", "a value is written as text, in quotes");
            return;
        }
        const std::string value = v->get<std::string>();
        if (!t->integer || ParseWhole32(value))
            return;
        const std::string type = "feature type \"" + stringOr(j, typeKey) + "\"";
        if (ParseWhole64(value))
            c.error(p + "/value", type + " holds " + kWholeNumberRange + "; the game reads \"" +
                                      value + "\" as 0");
        else
            c.error(p + "/value", type + " holds whole numbers, not \"" + value + "\"");
    };

    if (const json* game = member(root, "game")) {
        for (const char* key : {"credits", "hack_level", "defence_level", "contact"})
            typeRef(*game, key, "/game");
    }

    std::set<int> players, characters;
    const json& pl = arrayOrEmpty(root, "players");
    for (std::size_t i = 0; i < pl.size(); ++i) {
        const std::string p = "/players/" + std::to_string(i);
        const json& pj = pl[i];
        if (const json* pk = member(pj, "pk"); pk && pk->is_number_integer()) {
            const int n = pk->get<int>();
            if (!players.insert(n).second)
                c.error(p + "/pk", "player number " + std::to_string(n) + " used twice");
            if (n > kMaxCodeNumber)
                c.error(p + "/pk", "player number " + std::to_string(n) +
                                       " does not fit the six digits of a printed code");
        }
        const json* pin = member(pj, "pin");
        if (member(pj, "pin_pbkdf2")) {
            // Stored already hashed; the reader checks its form.
        } else if (!pin || !pin->is_string())
            c.error(p, "missing key \"pin\"");
        else if (const std::string s = pin->get<std::string>();
                 s.size() != 4 || s.find_first_not_of("0123456789") != std::string::npos)
            c.error(p + "/pin", "the PIN must be four digits");
        const json* ch = member(pj, "character");
        if (!ch || !ch->is_object()) {
            c.error(p, "the player has no character");
            continue;
        }
        const std::string cp = p + "/character";
        if (const json* pk = member(*ch, "pk");
            pk && pk->is_number_integer() && !characters.insert(pk->get<int>()).second)
            c.error(cp + "/pk", "character key " + std::to_string(pk->get<int>()) + " used twice");
        const json& features = arrayOrEmpty(*ch, "features");
        for (std::size_t f = 0; f < features.size(); ++f) {
            const std::string fp = cp + "/features/" + std::to_string(f);
            valueKind(typeRef(features[f], "type", fp), features[f], fp, "type");
        }
    }

    std::set<std::string> keys;
    std::map<int, std::set<std::string>> locks; // number -> Open/Close/Hack
    std::map<int, std::string> lockPointer;
    const json& tr = arrayOrEmpty(root, "transitions");
    for (std::size_t i = 0; i < tr.size(); ++i) {
        const std::string p = "/transitions/" + std::to_string(i);
        const json& tj = tr[i];
        const std::string key = stringOr(tj, "key");
        if (!key.empty()) {
            if (!keys.insert(key).second)
                c.error(p + "/key", "transition \"" + key + "\" defined twice");
            const KeyUse use = classify(key);
            if (!use.problem.empty()) {
                if (use.warning)
                    c.warning(p + "/key", use.problem);
                else
                    c.error(p + "/key", "\"" + key + "\": " + use.problem);
            }
            if (use.kind == KeyUse::Lock) {
                locks[use.number].insert(use.detail);
                lockPointer.emplace(use.number, p + "/key");
                if (use.detail == "Hack" && !ParseWhole32(stringOr(tj, "title")))
                    c.warning(p + "/title",
                              "the hacking screen reads the lock's defence from the title; \"" +
                                  stringOr(tj, "title") + "\" counts as 0");
            }
        }
        const json& comps = arrayOrEmpty(tj, "components");
        for (std::size_t k = 0; k < comps.size(); ++k) {
            const std::string cp = p + "/components/" + std::to_string(k);
            const TypeInfo* t = typeRef(comps[k], "feature", cp);
            const std::string check = stringOr(comps[k], "check", "has");
            if ((check == "min" || check == "max") && t && !t->integer)
                c.error(cp + "/check", "\"" + check + "\" compares numbers; feature type \"" +
                                           stringOr(comps[k], "feature") + "\" holds text");
            valueKind(t, comps[k], cp, "feature");
        }
        const json& effects = arrayOrEmpty(tj, "effects");
        for (std::size_t k = 0; k < effects.size(); ++k) {
            const std::string ep = p + "/effects/" + std::to_string(k);
            const TypeInfo* t = typeRef(effects[k], "feature", ep);
            const std::string op = stringOr(effects[k], "do");
            if (op == "add" || op == "set")
                valueKind(t, effects[k], ep, "feature");
        }
    }
    for (const auto& [n, kinds] : locks) {
        for (const char* need : {"Open", "Close"}) {
            if (!kinds.count(need))
                c.error(lockPointer[n], "lock " + std::to_string(n) + " has no \"Lock-" + need +
                                            "-" + std::to_string(n) + "\"");
        }
    }

    const json& props = arrayOrEmpty(root, "props");
    std::set<std::string> propCodes;
    for (std::size_t i = 0; i < props.size(); ++i) {
        const std::string p = "/props/" + std::to_string(i);
        const std::string cd = stringOr(props[i], "code");
        const bool shape = cd.size() == 7 && std::string("palmvti").find(cd[0]) != std::string::npos &&
                           cd.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!shape)
            c.error(p + "/code", "a code is one of the letters p, a, m, l, v, t, i and six digits, "
                                 "not \"" + cd + "\"");
        else if (!propCodes.insert(cd).second)
            c.warning(p + "/code", "code " + cd + " listed twice");
        if (!member(props[i], "caption") || !member(props[i], "caption")->is_string())
            c.error(p, "missing key \"caption\"");
    }

    // What the checks above do not cover (shapes, required keys) the reader still refuses.
    if (!hasErrors(c.problems)) {
        try {
            parseWorld(text);
        } catch (const WorldError& e) {
            c.problems.push_back(fromReader(e.what()));
        }
    }
    return c.problems;
}

std::vector<WorldCode> worldCodes(const std::string& text) {
    const World w = parseWorld(text);
    const json root = json::parse(text);
    std::vector<WorldCode> out;
    for (const auto& p : w.players)
        out.push_back({code('p', p.pk), "Игрок " + std::to_string(p.pk) + ": " +
                                              p.character.name});

    // Each kind of prop in number order, captioned from its transitions.
    struct Prop {
        std::string caption;
    };
    std::map<int, Prop> locksBy, artifacts, patients, virt, trans, items;
    for (const auto& t : w.transitions) {
        const KeyUse u = classify(t.key);
        switch (u.kind) {
        case KeyUse::Lock:
            if (u.detail == "Open" || !locksBy.count(u.number))
                locksBy[u.number].caption =
                    u.detail == "Open" && !t.title.empty() ? t.title
                                                           : "Замок " + std::to_string(u.number);
            break;
        case KeyUse::Scan:
            (u.detail == "Artifact" ? artifacts : patients)[u.number].caption =
                (u.detail == "Artifact" ? "Артефакт " : "Пациент ") + std::to_string(u.number);
            break;
        case KeyUse::Virt:
            virt[u.number].caption = "Устройство " + std::to_string(u.number);
            break;
        case KeyUse::Trans: {
            auto& cap = trans[u.number].caption;
            cap += (cap.empty() ? "" : " / ") + (t.title.empty() ? t.key : t.title);
            break;
        }
        case KeyUse::QuestItem:
            items[u.number].caption =
                t.title.empty() ? "Предмет " + std::to_string(u.number) : t.title;
            break;
        default:
            break;
        }
    }
    for (auto [type, props] : {std::pair{'l', &locksBy}, {'a', &artifacts}, {'m', &patients},
                               {'v', &virt}, {'t', &trans}, {'i', &items}}) {
        for (const auto& [n, prop] : *props)
            out.push_back({code(type, n), prop.caption});
    }
    for (const auto& pj : arrayOrEmpty(root, "props")) {
        WorldCode wc{stringOr(pj, "code"), stringOr(pj, "caption")};
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const WorldCode& c) { return c.code == wc.code; });
        if (same != out.end())
            same->caption = wc.caption;
        else
            out.push_back(std::move(wc));
    }
    return out;
}

} // namespace fb::server
