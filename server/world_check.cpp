#include "server/world_check.hpp"

#include "server/world.hpp"

#include "common/numbers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// A key taken apart, and what it was found to mean.
struct KeyReader {
    std::vector<std::string> parts;
    KeyUse u;

    const std::string& head() const { return parts[0]; }

    bool expect(std::size_t n) {
        if (parts.size() == n)
            return true;
        u.problem = "a \"" + head() + "\" key has " + std::to_string(n) +
                    " parts joined by \"-\", this one has " + std::to_string(parts.size());
        return false;
    }

    // A number that a printed code carries: six digits at most.
    bool codeNumber(const std::string& part, const char* what) {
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
    }

    void named() {
        if (!expect(2))
            return;
        if (parts[1].empty())
            u.problem = "the key names nothing after \"" + head() + "-\"";
        else
            u.kind = KeyUse::Plain;
    }

    void skill() {
        if (!expect(5))
            return;
        if (!ParseKey(parts[3]))
            u.problem = "the skill level \"" + parts[3] +
                        "\" is not written canonically (digits only, no sign, no leading "
                        "zeros), so the skills screen cannot buy it under this key";
        else
            u.kind = KeyUse::Skill;
    }

    void lock() {
        if (!expect(3))
            return;
        if (parts[1] != "Open" && parts[1] != "Close" && parts[1] != "Hack")
            u.problem = "a lock action is Open, Close or Hack, not \"" + parts[1] + "\"";
        else if (codeNumber(parts[2], "lock number")) {
            u.kind = KeyUse::Lock;
            u.detail = parts[1];
        }
    }

    void scan() {
        if (!expect(4))
            return;
        if (parts[1] != "Artifact" && parts[1] != "Medic")
            u.problem = "a scan is of an Artifact or a Medic, not \"" + parts[1] + "\"";
        else if (parts[3].size() < 2 || !keyNumber(parts[3].substr(1)))
            u.problem = "the scan level \"" + parts[3] + "\" is one letter and a number, like L1";
        else if (codeNumber(parts[2], "code number")) {
            u.kind = KeyUse::Scan;
            u.detail = parts[1];
        }
    }
};

// Keys made of a head, a code number and perhaps more: their parts and what the number is.
struct NumberedKey {
    const char* head;
    std::size_t parts;
    const char* what;
    KeyUse::Kind kind;
};
constexpr NumberedKey kNumberedKeys[] = {
    {"Virt", 2, "code number", KeyUse::Virt},
    {"Trans", 3, "code number", KeyUse::Trans},
    {"GetQuestItem", 2, "quest item number", KeyUse::QuestItem},
    {"Quest", 2, "quest number", KeyUse::Quest},
};

KeyUse classify(const std::string& key) {
    KeyReader k{splitKey(key), {}};
    const std::string& head = k.head();
    if (key == "Init" || key == "Create-Contact" || key == "Create-File") {
        k.u.kind = KeyUse::Plain;
        return k.u;
    }
    if (head == "SelectRace" || head == "SelectClass" || head == "SelectCrossClass" ||
        head == "Use") {
        k.named();
        return k.u;
    }
    if (head == "Get" || head == "GetCross") {
        k.skill();
        return k.u;
    }
    if (head == "Lock") {
        k.lock();
        return k.u;
    }
    if (head == "Scan") {
        k.scan();
        return k.u;
    }
    for (const auto& n : kNumberedKeys) {
        if (head != n.head)
            continue;
        if (k.expect(n.parts) && k.codeNumber(k.parts[1], n.what))
            k.u.kind = n.kind;
        return k.u;
    }
    k.u.problem = "no screen of the app applies transitions headed \"" + head + "\"";
    k.u.warning = true;
    return k.u;
}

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
            const auto close = where.find(')', l);
            p.line = ParseWhole32(where.substr(l + 7, close - l - 7)).value_or(0);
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

namespace {

// Every problem of one document, part by part, each with its place.
class Checker {
public:
    explicit Checker(const std::string& text) : text_(text) {}

    std::vector<WorldProblem> run() {
        json root;
        try {
            root = json::parse(text_);
        } catch (const json::exception&) {
            readerProblems(); // the reader's own message names the line and column
            return problems_;
        }
        if (!root.is_object()) {
            error("", "expected an object");
            return problems_;
        }
        featureTypes(arrayOrEmpty(root, "feature_types"));
        if (const json* game = member(root, "game")) {
            for (const char* key : {"credits", "hack_level", "defence_level", "contact"})
                typeRef(*game, key, "/game");
        }
        players(arrayOrEmpty(root, "players"));
        transitions(arrayOrEmpty(root, "transitions"));
        locksOpenAndClose();
        props(arrayOrEmpty(root, "props"));
        // What the checks above do not cover (shapes, required keys) the reader still refuses.
        if (!hasErrors(problems_))
            readerProblems();
        return problems_;
    }

private:
    void error(const std::string& ptr, const std::string& msg) {
        add(WorldProblem::Severity::Error, ptr, msg);
    }
    void warning(const std::string& ptr, const std::string& msg) {
        add(WorldProblem::Severity::Warning, ptr, msg);
    }
    void add(WorldProblem::Severity s, const std::string& ptr, const std::string& msg) {
        problems_.push_back({s, ptr, lineOfPointer(text_, ptr), msg});
    }

    void readerProblems() {
        try {
            parseWorld(text_);
        } catch (const WorldError& e) {
            problems_.push_back(fromReader(e.what()));
        }
    }

    // Feature types by name, for every reference after them.
    void featureTypes(const json& ft) {
        std::set<int> keys;
        for (std::size_t i = 0; i < ft.size(); ++i) {
            const std::string p = "/feature_types/" + std::to_string(i);
            const std::string name = stringOr(ft[i], "name");
            if (types_.count(name))
                error(p + "/name", "feature type \"" + name + "\" defined twice");
            if (const json* pk = member(ft[i], "pk");
                pk && pk->is_number_integer() && !keys.insert(pk->get<int>()).second)
                error(p + "/pk", "feature type key " + std::to_string(pk->get<int>()) +
                                     " used twice");
            const json* integer = member(ft[i], "integer");
            types_[name].integer = integer && integer->is_boolean() && integer->get<bool>();
        }
    }

    const TypeInfo* typeRef(const json& j, const char* key, const std::string& p) {
        const json* v = member(j, key);
        if (!v)
            return nullptr; // a missing reference is the reader's to report
        const std::string name = v->is_string() ? v->get<std::string>() : v->dump();
        auto it = types_.find(name);
        if (it == types_.end()) {
            error(p + "/" + key, "unknown feature type \"" + name + "\"");
            return nullptr;
        }
        return &it->second;
    }

    // A value is text, and for a numeric type one the game reads as a 32-bit whole number.
    void valueKind(const TypeInfo* t, const json& j, const std::string& p, const char* typeKey) {
        const json* v = member(j, "value");
        if (!t || !v)
            return;
        if (!v->is_string()) {
            error(p + "/value", "a value is written as text, in quotes");
            return;
        }
        const std::string value = v->get<std::string>();
        if (!t->integer || ParseWhole32(value))
            return;
        const std::string type = "feature type \"" + stringOr(j, typeKey) + "\"";
        if (ParseWhole64(value))
            error(p + "/value",
                  type + " holds " + kWholeNumberRange + "; the game reads \"" + value + "\" as 0");
        else
            error(p + "/value", type + " holds whole numbers, not \"" + value + "\"");
    }

    void players(const json& pl) {
        std::set<int> numbers;
        for (std::size_t i = 0; i < pl.size(); ++i) {
            const std::string p = "/players/" + std::to_string(i);
            const json& pj = pl[i];
            if (const json* pk = member(pj, "pk"); pk && pk->is_number_integer()) {
                const int n = pk->get<int>();
                if (!numbers.insert(n).second)
                    error(p + "/pk", "player number " + std::to_string(n) + " used twice");
                if (n > kMaxCodeNumber)
                    error(p + "/pk", "player number " + std::to_string(n) +
                                         " does not fit the six digits of a printed code");
            }
            pin(pj, p);
            const json* ch = member(pj, "character");
            if (!ch || !ch->is_object())
                error(p, "the player has no character");
            else
                character(*ch, p + "/character");
        }
    }

    void pin(const json& pj, const std::string& p) {
        const json* pin = member(pj, "pin");
        if (member(pj, "pin_pbkdf2"))
            return; // stored already hashed; the reader checks its form
        if (!pin || !pin->is_string())
            error(p, "missing key \"pin\"");
        else if (const std::string s = pin->get<std::string>();
                 s.size() != 4 || s.find_first_not_of("0123456789") != std::string::npos)
            error(p + "/pin", "the PIN must be four digits");
    }

    void character(const json& ch, const std::string& cp) {
        if (const json* pk = member(ch, "pk");
            pk && pk->is_number_integer() && !characters_.insert(pk->get<int>()).second)
            error(cp + "/pk", "character key " + std::to_string(pk->get<int>()) + " used twice");
        const json& features = arrayOrEmpty(ch, "features");
        for (std::size_t f = 0; f < features.size(); ++f) {
            const std::string fp = cp + "/features/" + std::to_string(f);
            valueKind(typeRef(features[f], "type", fp), features[f], fp, "type");
        }
    }

    void transitions(const json& tr) {
        std::set<std::string> keys;
        for (std::size_t i = 0; i < tr.size(); ++i) {
            const std::string p = "/transitions/" + std::to_string(i);
            const json& tj = tr[i];
            const std::string key = stringOr(tj, "key");
            if (!key.empty()) {
                if (!keys.insert(key).second)
                    error(p + "/key", "transition \"" + key + "\" defined twice");
                transitionKey(tj, key, p);
            }
            components(arrayOrEmpty(tj, "components"), p);
            effects(arrayOrEmpty(tj, "effects"), p);
        }
    }

    void transitionKey(const json& tj, const std::string& key, const std::string& p) {
        const KeyUse use = classify(key);
        if (!use.problem.empty()) {
            if (use.warning)
                warning(p + "/key", use.problem);
            else
                error(p + "/key", "\"" + key + "\": " + use.problem);
        }
        if (use.kind != KeyUse::Lock)
            return;
        locks_[use.number].insert(use.detail);
        lockPointer_.emplace(use.number, p + "/key");
        if (use.detail == "Hack" && !ParseWhole32(stringOr(tj, "title")))
            warning(p + "/title", "the hacking screen reads the lock's defence from the title; \"" +
                                      stringOr(tj, "title") + "\" counts as 0");
    }

    void components(const json& comps, const std::string& p) {
        for (std::size_t k = 0; k < comps.size(); ++k) {
            const std::string cp = p + "/components/" + std::to_string(k);
            const TypeInfo* t = typeRef(comps[k], "feature", cp);
            const std::string check = stringOr(comps[k], "check", "has");
            if ((check == "min" || check == "max") && t && !t->integer)
                error(cp + "/check", "\"" + check + "\" compares numbers; feature type \"" +
                                         stringOr(comps[k], "feature") + "\" holds text");
            valueKind(t, comps[k], cp, "feature");
        }
    }

    void effects(const json& effects, const std::string& p) {
        for (std::size_t k = 0; k < effects.size(); ++k) {
            const std::string ep = p + "/effects/" + std::to_string(k);
            const TypeInfo* t = typeRef(effects[k], "feature", ep);
            const std::string op = stringOr(effects[k], "do");
            if (op == "add" || op == "set")
                valueKind(t, effects[k], ep, "feature");
        }
    }

    void locksOpenAndClose() {
        for (const auto& [n, kinds] : locks_) {
            for (const char* need : {"Open", "Close"}) {
                if (!kinds.count(need))
                    error(lockPointer_[n], "lock " + std::to_string(n) + " has no \"Lock-" + need +
                                               "-" + std::to_string(n) + "\"");
            }
        }
    }

    void props(const json& props) {
        std::set<std::string> codes;
        for (std::size_t i = 0; i < props.size(); ++i) {
            const std::string p = "/props/" + std::to_string(i);
            const std::string cd = stringOr(props[i], "code");
            const bool shape = cd.size() == 7 &&
                               std::string("palmvti").find(cd[0]) != std::string::npos &&
                               cd.find_first_not_of("0123456789", 1) == std::string::npos;
            if (!shape)
                error(p + "/code", "a code is one of the letters p, a, m, l, v, t, i and six "
                                   "digits, not \"" + cd + "\"");
            else if (!codes.insert(cd).second)
                warning(p + "/code", "code " + cd + " listed twice");
            if (!member(props[i], "caption") || !member(props[i], "caption")->is_string())
                error(p, "missing key \"caption\"");
        }
    }

    const std::string& text_;
    std::vector<WorldProblem> problems_;
    std::map<std::string, TypeInfo> types_;
    std::set<int> characters_;
    std::map<int, std::set<std::string>> locks_; // number -> Open/Close/Hack
    std::map<int, std::string> lockPointer_;
};

} // namespace

std::vector<WorldProblem> checkWorld(const std::string& text) {
    return Checker(text).run();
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
