/*
 * Checks a world document and lists its problems, each with a place in the text, and turns a good
 * document into the codes to print with their captions. The checker first fills a table of feature
 * types, then walks players, transitions and props against it, noting problems by JSON pointer; a
 * last pass over the text gives them line numbers. The full reader, parseWorld, runs when the
 * document cannot be parsed or when no error was found, so it adds what the checks leave to it.
 * Transition keys are read by classify in both tasks, so a lock or artifact number means the same
 * when it is checked and when it is printed.
 */
#include "server/world_check.hpp"

#include "server/texts.hpp"
#include "server/world.hpp"

#include "common/numbers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace fb::server {

using nlohmann::json;

// The message goes in as an argument of a short Text in both cases, so only a warning gains a
// prefix and an error is passed on as it is.
std::string WorldProblem::text(Lang lang) const {
    const Text said = severity == Severity::Warning ? Text("предупреждение: %1").arg(message)
                                                    : Text("%1").arg(message);
    return worldProblemText({pointer, line, column}, said, lang);
}

// Warnings do not count, and an empty list gives false. The checker relies on this to decide
// whether the full reader still has to run.
bool hasErrors(const std::vector<WorldProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(), [](const WorldProblem& p) {
        return p.severity == WorldProblem::Severity::Error;
    });
}

namespace {

// The largest number that code() can pad to six digits; key numbers and player numbers are both
// held to it.
constexpr int kMaxCodeNumber = 999999;

// Empty parts are kept: "Use-" gives "Use" and "", and an empty key gives one empty part, so
// parts[0] exists for every key. A minus sign is a separator too: "Virt--5" becomes three parts
// and fails on their count, not on its number.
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
    // A leading '+' and surrounding spaces are refused here, whatever ParseWhole32 itself would
    // make of them.
    if (s.empty() || s.front() == '+' || TrimAsciiSpace(s).size() != s.size())
        return std::nullopt;
    return ParseWhole32(s);
}

// Pads with zeros after the letter: 'l' and 42 give "l000042". The number must be from 0 to
// 999999, because the padding length is an unsigned subtraction from 6.
std::string code(char type, int n) {
    std::string digits = std::to_string(n);
    return std::string(1, type) + std::string(6 - digits.size(), '0') + digits;
}

// What a transition key means to the app's screens.
struct KeyUse {
    // Stays None whenever a problem is set, so code that needs only usable keys can look at the
    // kind alone.
    enum Kind { None, Plain, Lock, Scan, Virt, Trans, QuestItem, Quest, Skill } kind = None;
    int number = 0;     // the number a code carries (lock, artifact, ...)
    std::string detail; // Open/Close/Hack, Artifact/Medic
    // Empty when the key was understood.
    std::optional<Text> problem;
    // Matters only beside a problem; it marks the problem as a warning instead of an error.
    bool warning = false;
};

// A key taken apart, and what it was found to mean.
struct KeyReader {
    std::vector<std::string> parts;
    KeyUse u;

    const std::string& head() const { return parts[0]; }

    // The count includes the head. Callers return at once on false, which is what makes their
    // later indexing of parts[1] and beyond valid.
    bool expect(std::size_t n) {
        if (parts.size() == n)
            return true;
        u.problem = Text("ключ «%1» состоит из %2 частей через «-», а этот из %3")
                        .arg(head())
                        .arg(static_cast<long long>(n))
                        .arg(static_cast<long long>(parts.size()));
        return false;
    }

    // A number that a printed code carries: six digits at most.
    bool codeNumber(const std::string& part, const Text& what) {
        const auto n = keyNumber(part);
        if (!n || *n < 0) {
            u.problem = Text("%1 «%2» не число").arg(what).arg(part);
            return false;
        }
        // 999999 passes and 1000000 gets its own message, since it is a number but has no printed
        // form. The number is stored only after both tests.
        if (*n > kMaxCodeNumber) {
            u.problem = Text("%1 %2 не помещается в шесть цифр печатного кода").arg(what).arg(part);
            return false;
        }
        u.number = *n;
        return true;
    }

    // The name is free text but cannot hold a '-': "Use-a-b" has three parts and is refused by the
    // count. "Use-" passes the count and is then refused for its empty name.
    void named() {
        if (!expect(2))
            return;
        if (parts[1].empty())
            u.problem = Text("после «%1-» ключ ничего не называет").arg(head());
        else
            u.kind = KeyUse::Plain;
    }

    // Of the five parts only the fourth, the level, is examined; the others are accepted as they
    // stand, even empty.
    void skill() {
        if (!expect(5))
            return;
        if (!ParseKey(parts[3]))
            u.problem = Text("уровень навыка «%1» записан не канонически (только цифры, без знака "
                             "и ведущих нулей), и экран навыков не купит его под этим ключом")
                            .arg(parts[3]);
        else
            u.kind = KeyUse::Skill;
    }

    // "Lock-Hack-12" gives kind Lock, number 12 and detail "Hack". Kind and detail are set last,
    // so a bad number leaves the kind None.
    void lock() {
        if (!expect(3))
            return;
        if (parts[1] != "Open" && parts[1] != "Close" && parts[1] != "Hack")
            u.problem = Text("действие с замком — Open, Close или Hack, а не «%1»").arg(parts[1]);
        else if (codeNumber(parts[2], Text("номер замка"))) {
            u.kind = KeyUse::Lock;
            u.detail = parts[1];
        }
    }

    // The first fault found is the one reported: the action, then the level, then the number. For
    // "Scan-Artifact-15-L1" the level read is the "1" after the first character. The length test
    // comes first because substr(1) throws on an empty part.
    void scan() {
        if (!expect(4))
            return;
        if (parts[1] != "Artifact" && parts[1] != "Medic")
            u.problem = Text("сканируют Artifact или Medic, а не «%1»").arg(parts[1]);
        else if (parts[3].size() < 2 || !keyNumber(parts[3].substr(1)))
            u.problem =
                Text("уровень сканирования «%1» — это буква и число, например L1").arg(parts[3]);
        else if (codeNumber(parts[2], Text("номер кода"))) {
            u.kind = KeyUse::Scan;
            u.detail = parts[1];
        }
    }
};

// Keys made of a head, a code number and perhaps more: their parts and what the number is.
struct NumberedKey {
    const char* head;
    // Counts the head as well, so "Trans-7-x" has 3.
    std::size_t parts;
    const char* what;
    KeyUse::Kind kind;
};
// In every row the number is the second part of the key. The third part of a Trans key is not
// examined.
constexpr NumberedKey kNumberedKeys[] = {
    {"Virt", 2, "номер кода", KeyUse::Virt},
    {"Trans", 3, "номер кода", KeyUse::Trans},
    {"GetQuestItem", 2, "номер предмета задания", KeyUse::QuestItem},
    {"Quest", 2, "номер задания", KeyUse::Quest},
};

// Whole keys are compared before heads, so "Create-Contact" is known while another key starting
// with "Create" falls through to the warning at the end. Each path sets either a kind or a
// problem.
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
        if (k.expect(n.parts) && k.codeNumber(k.parts[1], Text(n.what)))
            k.u.kind = n.kind;
        return k.u;
    }
    // An unknown head is only a warning, so by itself it neither makes hasErrors true nor keeps
    // the full reader from running.
    k.u.problem = Text("ни один экран приложения не применяет переходы с началом «%1»").arg(head);
    k.u.warning = true;
    return k.u;
}

// Null means that j is not an object or lacks the key; a member holding JSON null still gives a
// pointer. The pointer leads into j and is valid only as long as j is.
const json* member(const json& j, const char* key) {
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// A missing member and one of the wrong type both give the default, so odd shapes do not throw
// here.
std::string stringOr(const json& j, const char* key, const std::string& def = {}) {
    const json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : def;
}

// The static empty array gives the returned reference something lasting to refer to when the
// member is missing or not an array. Callers can then loop without a test.
const json& arrayOrEmpty(const json& j, const char* key) {
    static const json empty = json::array();
    const json* v = member(j, key);
    return v && v->is_array() ? *v : empty;
}

struct TypeInfo {
    bool integer = false;
};

// The reader's refusal as a problem, its place and text as they are.
WorldProblem fromReader(const WorldError& e) {
    const WorldPlace& at = e.place();
    // Such a problem brings its own line and column, so it is appended directly and not through
    // add(), which would queue it for placing.
    return {WorldProblem::Severity::Error, at.pointer, at.line, e.message(), at.column};
}

} // namespace

namespace {

// Every problem of one document, part by part, each with its place.
class Checker {
public:
    // The text is held by reference and must outlive the checker.
    explicit Checker(const std::string& text) : text_(text) {}

    // Placing comes after finding, so the text is searched once for all pointers. Meant for one
    // call per checker, as the gathered problems and tables are not reset.
    std::vector<WorldProblem> run() {
        find();
        placeAll();
        return problems_;
    }

private:
    // Each of the first three steps returns on failure, since the next needs its result: bounded
    // depth, valid JSON, an object at the root. Feature types come first after that because later
    // parts look names up in types_. If an error is already noted, the reader is left out at the
    // end; warnings alone do not stop it.
    void find() {
        try {
            checkDepth(text_); // deeper, and no reader below could walk it
        } catch (const WorldError& e) {
            problems_.push_back(fromReader(e));
            return;
        }
        json root;
        try {
            root = json::parse(text_);
        } catch (const json::exception&) {
            readerProblems(); // the reader's own message names the line and column
            return;
        }
        if (!root.is_object()) {
            // The empty pointer stands for the whole document.
            error("", Text("ожидался объект"));
            return;
        }
        featureTypes(arrayOrEmpty(root, "feature_types"));
        // Only whether the named type exists matters here, so the result of typeRef is dropped. A
        // setting that is absent passes.
        if (const json* game = member(root, "game")) {
            for (const char* key : {"credits", "hack_level", "defence_level", "contact"})
                typeRef(*game, key, "/game");
        }
        players(arrayOrEmpty(root, "players"));
        transitions(arrayOrEmpty(root, "transitions"));
        // Needs locks_ complete, so it must follow transitions(): the Open and Close of one lock
        // may stand anywhere in the list.
        locksOpenAndClose();
        props(arrayOrEmpty(root, "props"));
        // What the checks above do not cover (shapes, required keys) the reader still refuses.
        if (!hasErrors(problems_))
            readerProblems();
    }

    // Gives every problem noted its line, in one pass over the text for all of them.
    void placeAll() {
        // Several problems may share a pointer; the set asks for each only once.
        std::set<std::string> pointers;
        for (std::size_t i : unplaced_)
            pointers.insert(problems_[i].pointer);
        const auto lines = linesOfPointers(text_, pointers);
        for (std::size_t i : unplaced_)
            if (auto it = lines.find(problems_[i].pointer); it != lines.end())
                problems_[i].line = it->second;
        unplaced_.clear();
    }

    void error(const std::string& ptr, const Text& msg) {
        add(WorldProblem::Severity::Error, ptr, msg);
    }
    void warning(const std::string& ptr, const Text& msg) {
        add(WorldProblem::Severity::Warning, ptr, msg);
    }
    void add(WorldProblem::Severity s, const std::string& ptr, const Text& msg) {
        // The index is taken before the push, when the size still equals the position the new
        // problem will get.
        unplaced_.push_back(problems_.size());
        problems_.push_back({s, ptr, 0, msg});
    }

    // parseWorld stops at its first refusal, so this adds one problem at most. The world it
    // returns on success is dropped.
    void readerProblems() {
        try {
            parseWorld(text_);
        } catch (const WorldError& e) {
            problems_.push_back(fromReader(e));
        }
    }

    // Feature types by name, for every reference after them.
    void featureTypes(const json& ft) {
        std::set<int> keys;
        for (std::size_t i = 0; i < ft.size(); ++i) {
            const std::string p = "/feature_types/" + std::to_string(i);
            const std::string name = stringOr(ft[i], "name");
            if (types_.count(name))
                error(p + "/name", Text("тип свойства «%1» определён дважды").arg(name));
            // The insert inside the condition also records the key, and runs only for whole
            // numbers. The later of two equal keys is the one reported.
            if (const json* pk = member(ft[i], "pk");
                pk && pk->is_number_integer() && !keys.insert(pk->get<int>()).second)
                error(p + "/pk", Text("ключ типа свойства %1 использован дважды").arg(pk->get<int>()));
            const json* integer = member(ft[i], "integer");
            // Anything but JSON true, including no member at all, makes a text type. When a name
            // is repeated, the later entry decides.
            types_[name].integer = integer && integer->is_boolean() && integer->get<bool>();
        }
    }

    // Null covers both a missing and an unknown type. Callers pass it on to valueKind, which then
    // skips the value, so one bad reference is not reported twice.
    const TypeInfo* typeRef(const json& j, const char* key, const std::string& p) {
        const json* v = member(j, key);
        if (!v)
            return nullptr; // a missing reference is the reader's to report
        // A reference that is not text is looked up by its JSON form, which also lets the message
        // show what was written.
        const std::string name = v->is_string() ? v->get<std::string>() : v->dump();
        auto it = types_.find(name);
        if (it == types_.end()) {
            error(p + "/" + key, Text("неизвестный тип свойства «%1»").arg(name));
            return nullptr;
        }
        return &it->second;
    }

    // A value is text, and for a numeric type one the game reads as a 32-bit whole number.
    void valueKind(const TypeInfo* t, const json& j, const std::string& p, const char* typeKey) {
        const json* v = member(j, "value");
        if (!t || !v)
            return;
        // Holds for text types too: a bare 5 is refused where "5" is accepted.
        if (!v->is_string()) {
            error(p + "/value", Text("значение пишется текстом, в кавычках"));
            return;
        }
        const std::string value = v->get<std::string>();
        if (!t->integer || ParseWhole32(value))
            return;
        const std::string type = stringOr(j, typeKey);
        // Tells a number out of range from something that is no number: "3000000000" fits 64 bits
        // but not 32 and gets the range message, while "abc" gets the other.
        if (ParseWhole64(value))
            error(p + "/value", Text("тип свойства «%1» хранит целое число от -2147483648 до "
                                         "2147483647; игра читает «%2» как 0")
                                    .arg(type)
                                    .arg(value));
        else
            error(p + "/value",
                  Text("тип свойства «%1» хранит целые числа, а не «%2»").arg(type).arg(value));
    }

    void players(const json& pl) {
        std::set<int> numbers;
        for (std::size_t i = 0; i < pl.size(); ++i) {
            const std::string p = "/players/" + std::to_string(i);
            const json& pj = pl[i];
            // A missing or non-integer pk is passed over here, and the rest of the player is still
            // checked.
            if (const json* pk = member(pj, "pk"); pk && pk->is_number_integer()) {
                const int n = pk->get<int>();
                if (!numbers.insert(n).second)
                    error(p + "/pk", Text("номер игрока %1 использован дважды").arg(static_cast<long long>(n)));
                // The player's number becomes a printed code starting with 'p' in worldCodes,
                // hence the same limit as for key numbers.
                if (n > kMaxCodeNumber)
                    error(p + "/pk", Text("номер игрока %1 не помещается в шесть цифр печатного кода")
                                         .arg(static_cast<long long>(n)));
            }
            pin(pj, p);
            const json* ch = member(pj, "character");
            // Reported at the player itself, as there is no character object to point to.
            if (!ch || !ch->is_object())
                error(p, Text("у игрока нет персонажа"));
            else
                character(*ch, p + "/character");
        }
    }

    void pin(const json& pj, const std::string& p) {
        const json* pin = member(pj, "pin");
        // Comes before the test of the plain PIN, so a player with only a hashed one is not told
        // that a PIN is missing. If both are present, the plain one is not looked at.
        if (member(pj, "pin_pbkdf2"))
            return; // stored already hashed; the reader checks its form
        // The PIN has to be text, which keeps its leading zeros; as a JSON number it counts as
        // missing.
        if (!pin || !pin->is_string())
            error(p, Text("нет ключа «%1»").arg("pin"));
        else if (const std::string s = pin->get<std::string>();
                 s.size() != 4 || s.find_first_not_of("0123456789") != std::string::npos)
            error(p + "/pin", Text("PIN должен состоять из четырёх цифр"));
    }

    void character(const json& ch, const std::string& cp) {
        // The set belongs to the checker and not to this call, because character keys must be
        // unique across all players.
        if (const json* pk = member(ch, "pk");
            pk && pk->is_number_integer() && !characters_.insert(pk->get<int>()).second)
            error(cp + "/pk", Text("ключ персонажа %1 использован дважды").arg(pk->get<int>()));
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
            // Without a usable key only the key's own checks are skipped; components and effects
            // are still examined. A repeated key is reported and then still read, so its lock is
            // counted.
            if (!key.empty()) {
                if (!keys.insert(key).second)
                    error(p + "/key", Text("переход «%1» определён дважды").arg(key));
                transitionKey(tj, key, p);
            }
            components(arrayOrEmpty(tj, "components"), p);
            effects(arrayOrEmpty(tj, "effects"), p);
        }
    }

    void transitionKey(const json& tj, const std::string& key, const std::string& p) {
        const KeyUse use = classify(key);
        if (use.problem) {
            if (use.warning)
                warning(p + "/key", *use.problem);
            else
                error(p + "/key", Text("«%1»: %2").arg(key).arg(*use.problem));
        }
        if (use.kind != KeyUse::Lock)
            return;
        locks_[use.number].insert(use.detail);
        // emplace keeps the first place noted for a lock, so a missing Open or Close is reported
        // at the first transition that names the lock.
        lockPointer_.emplace(use.number, p + "/key");
        // Only a Hack key has its title read as a number; titles of Open and Close are free text.
        if (use.detail == "Hack" && !ParseWhole32(stringOr(tj, "title")))
            warning(p + "/title", Text("экран взлома читает защиту замка из заголовка; «%1» считается 0")
                                      .arg(stringOr(tj, "title")));
    }

    void components(const json& comps, const std::string& p) {
        for (std::size_t k = 0; k < comps.size(); ++k) {
            const std::string cp = p + "/components/" + std::to_string(k);
            const TypeInfo* t = typeRef(comps[k], "feature", cp);
            // An absent check counts as "has", the same default as in WorldComponent.
            const std::string check = stringOr(comps[k], "check", "has");
            // An unknown type is skipped here, since typeRef has already reported it.
            if ((check == "min" || check == "max") && t && !t->integer)
                error(cp + "/check", Text("«%1» сравнивает числа, а тип свойства «%2» хранит текст")
                                         .arg(check)
                                         .arg(stringOr(comps[k], "feature")));
            valueKind(t, comps[k], cp, "feature");
        }
    }

    void effects(const json& effects, const std::string& p) {
        for (std::size_t k = 0; k < effects.size(); ++k) {
            const std::string ep = p + "/effects/" + std::to_string(k);
            const TypeInfo* t = typeRef(effects[k], "feature", ep);
            const std::string op = stringOr(effects[k], "do");
            // Only these two have their value matched against the type here; for other operations
            // just the feature reference is checked.
            if (op == "add" || op == "set")
                valueKind(t, effects[k], ep, "feature");
        }
    }

    // Hack is optional, Open and Close are not: a lock known only from "Lock-Hack-12" gives two
    // errors, one with Open only gives one. The place is always on record, since transitionKey
    // fills both maps together.
    void locksOpenAndClose() {
        for (const auto& [n, kinds] : locks_) {
            for (const char* need : {"Open", "Close"}) {
                if (!kinds.count(need))
                    error(lockPointer_[n], Text("у замка %1 нет «Lock-%2-%1»").arg(n).arg(need));
            }
        }
    }

    void props(const json& props) {
        std::set<std::string> codes;
        for (std::size_t i = 0; i < props.size(); ++i) {
            const std::string p = "/props/" + std::to_string(i);
            const std::string cd = stringOr(props[i], "code");
            // The length is tested first, so cd[0] is read only when there are seven characters.
            // "l000042" fits; "l42" does not.
            const bool shape = cd.size() == 7 &&
                               std::string("palmvti").find(cd[0]) != std::string::npos &&
                               cd.find_first_not_of("0123456789", 1) == std::string::npos;
            if (!shape)
                error(p + "/code", Text("код — это одна из букв p, a, m, l, v, t, i и шесть цифр, а не «%1»").arg(cd));
            else if (!codes.insert(cd).second)
                warning(p + "/code", Text("код %1 указан дважды").arg(cd));
            // Independent of the code's own checks, so one prop can show both problems. An empty
            // caption is accepted.
            if (!member(props[i], "caption") || !member(props[i], "caption")->is_string())
                error(p, Text("нет ключа «%1»").arg("caption"));
        }
    }

    const std::string& text_;
    std::vector<WorldProblem> problems_;
    std::vector<std::size_t> unplaced_; // problems whose line is still to be found
    // Filled by featureTypes() before the first typeRef() call.
    std::map<std::string, TypeInfo> types_;
    std::set<int> characters_;
    std::map<int, std::set<std::string>> locks_; // number -> Open/Close/Hack
    std::map<int, std::string> lockPointer_;
};

} // namespace

// An empty result means that neither the checks nor the reader objected. A result with warnings
// alone also comes from a document the reader accepted.
std::vector<WorldProblem> checkWorld(const std::string& text) {
    return Checker(text).run();
}

// Throws WorldError for a document the reader refuses, before any code is made. Players come first
// in document order, then the numbered props kind by kind, then the listed props that match no
// earlier code.
std::vector<WorldCode> worldCodes(const std::string& text) {
    const World w = parseWorld(text);
    // The text is parsed a second time because World does not carry the "props" list.
    const json root = json::parse(text);
    std::vector<WorldCode> out;
    for (const auto& p : w.players)
        out.push_back({code('p', p.pk), "Игрок " + std::to_string(p.pk) + ": " +
                                              p.character.name});

    // Each kind of prop in number order, captioned from its transitions.
    struct Prop {
        std::string caption;
    };
    // Keyed by number, so several transitions for one thing share one code, and the codes come out
    // in ascending order.
    std::map<int, Prop> locksBy, artifacts, patients, virt, trans, items;
    for (const auto& t : w.transitions) {
        const KeyUse u = classify(t.key);
        switch (u.kind) {
        case KeyUse::Lock:
            // The title of the Open transition wins whatever the order. If Hack comes first, lock
            // 12 is captioned "Замок 12" until a titled Open replaces it; a Close after that Open
            // finds an entry and changes nothing. An untitled Open gives the numbered caption.
            if (u.detail == "Open" || !locksBy.count(u.number))
                locksBy[u.number].caption =
                    u.detail == "Open" && !t.title.empty() ? t.title
                                                           : "Замок " + std::to_string(u.number);
            break;
        // Artifacts and patients have separate maps, so number 5 may be used by both and yields
        // two codes.
        case KeyUse::Scan:
            (u.detail == "Artifact" ? artifacts : patients)[u.number].caption =
                (u.detail == "Artifact" ? "Артефакт " : "Пациент ") + std::to_string(u.number);
            break;
        case KeyUse::Virt:
            virt[u.number].caption = "Устройство " + std::to_string(u.number);
            break;
        case KeyUse::Trans: {
            // Transitions sharing a number have their captions joined: one titled "A" and an
            // untitled "Trans-7-b" give "A / Trans-7-b".
            auto& cap = trans[u.number].caption;
            cap += (cap.empty() ? "" : " / ") + (t.title.empty() ? t.key : t.title);
            break;
        }
        case KeyUse::QuestItem:
            // With several transitions for one item, the last decides the caption, even if it has
            // no title.
            items[u.number].caption =
                t.title.empty() ? "Предмет " + std::to_string(u.number) : t.title;
            break;
        // None, Plain, Quest and Skill keys get no printed code.
        default:
            break;
        }
    }
    // The order of this list is the order of the kinds in the result. The first pair is spelled
    // out to fix the element type for the rest, and pointers avoid copying the maps.
    for (auto [type, props] : {std::pair{'l', &locksBy}, {'a', &artifacts}, {'m', &patients},
                               {'v', &virt}, {'t', &trans}, {'i', &items}}) {
        for (const auto& [n, prop] : *props)
            out.push_back({code(type, n), prop.caption});
    }
    // A listed prop overrides the caption worked out above: "l000012" renames lock 12 in its
    // place, while an unmatched code is appended. Appended codes are searched too, so a repeated
    // code stays single and takes the later caption.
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
