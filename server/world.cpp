/*
 * Turns the text of a world document into a World, or throws a WorldError that says where the
 * document is wrong. parseWorld checks the depth, builds the JSON tree and hands it to
 * WorldParser; when the tree cannot be built, jsonError reads the text again to find the place.
 * WorldParser goes through the sections in a fixed order, because names and keys are resolved
 * against what has already been read. It takes values through Reader, which checks their JSON type
 * and carries the path for the error. The first error ends the reading.
 */
#include "server/world.hpp"

#include "common/numbers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

namespace fb::server {

using nlohmann::json;

// Returns a pointer into featureTypes, so it holds only while that vector does not grow. Null
// means an unknown key. The parser dereferences the result unchecked where the key came from
// typeRef, which returns only keys of types already stored.
const WorldFeatureType* World::typeByPk(int pk) const {
    for (const auto& t : featureTypes)
        if (t.pk == pk)
            return &t;
    return nullptr;
}

namespace {

// Typed access to the JSON tree. Each method takes the path of the value it reads, written as a
// JSON pointer such as "/players/2/pin", and uses it only to report an error. An absent optional
// key gives the default, while a key that is present with the wrong type is refused, null
// included.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // The line is looked up only here, so a sound document pays nothing for it. Being
    // [[noreturn]], it lets a function such as locationRef end on a call to it without a return.
    [[noreturn]] void fail(const std::string& path, const Text& msg) const {
        throw WorldError({path, lineOfPointer(text_, path)}, msg);
    }

    // Reported with the path of the parent, because an absent key has no place of its own in the
    // text.
    static Text missing(const char* key) { return Text("нет ключа «%1»").arg(key); }

    // Hands back the same object, so the check can wrap an argument on its way into another call.
    const json& object(const json& j, const std::string& path) const {
        if (!j.is_object())
            fail(path, Text("ожидался объект"));
        return j;
    }
    const json& array(const json& parent, const char* key, const std::string& path,
                      bool required) const {
        // Static because a reference to it is returned. A caller's loop over an absent list then
        // simply makes no rounds.
        static const json empty = json::array();
        auto it = parent.find(key);
        if (it == parent.end()) {
            if (required)
                fail(path, missing(key));
            return empty;
        }
        if (!it->is_array())
            fail(path + "/" + key, Text("ожидался массив"));
        return *it;
    }
    std::string str(const json& parent, const char* key, const std::string& path, bool required,
                    const std::string& def = {}) const {
        auto it = parent.find(key);
        if (it == parent.end()) {
            if (required)
                fail(path, missing(key));
            // The default stands in for an absent key only; an empty text in the document is
            // returned as it is.
            return def;
        }
        if (!it->is_string())
            fail(path + "/" + key, Text("ожидался текст в кавычках"));
        return it->get<std::string>();
    }
    int int32(const json& parent, const char* key, const std::string& path, bool required,
              int def = 0) const {
        auto it = parent.find(key);
        if (it == parent.end()) {
            if (required)
                fail(path, missing(key));
            return def;
        }
        // The test is on how the number is written: 120 is an integer, but 120.0 is read as
        // floating point and refused.
        if (!it->is_number_integer())
            fail(path + "/" + key, Text("ожидалось целое число"));
        auto v = it->get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
            fail(path + "/" + key, Text("число не помещается в 32 бита"));
        return static_cast<int>(v);
    }
    bool boolean(const json& parent, const char* key, const std::string& path,
                 bool def = false) const {
        auto it = parent.find(key);
        if (it == parent.end())
            return def;
        if (!it->is_boolean())
            fail(path + "/" + key, Text("ожидалось «true» или «false»"));
        return it->get<bool>();
    }

private:
    // A reference, not a copy: the text must outlive the reader.
    const std::string& text_;
};

// The world document read part by part; every reference is checked against what came before.
class WorldParser {
public:
    explicit WorldParser(const std::string& text) : r(text) {}

    // The order of the calls matters. The game section and everything after it name feature types,
    // and players name locations, so each list must be complete before the first reference to it.
    World parse(const json& root) {
        r.object(root, "");
        w.title = r.str(root, "title", "", false);
        featureTypes(r.array(root, "feature_types", "", true));
        game(root);
        locations(r.array(root, "locations", "", false));
        players(r.array(root, "players", "", true));
        transitions(r.array(root, "transitions", "", true));
        // A member is not moved from by a plain return, hence std::move. It leaves the parser's
        // World spent, so a parser serves one document.
        return std::move(w);
    }

private:
    static std::string at(const std::string& path, std::size_t i) {
        // Counts from zero, as JSON pointers do: "/players" and 2 give "/players/2", the third
        // player.
        return path + "/" + std::to_string(i);
    }

    void featureTypes(const json& types) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string p = at("/feature_types", i);
            const json& t = r.object(types[i], p);
            WorldFeatureType ft;
            ft.pk = r.int32(t, "pk", p, true);
            ft.name = r.str(t, "name", p, true);
            if (ft.pk <= 0 || ft.pk > 999)
                r.fail(p + "/pk", Text("ключ типа свойства — число от 1 до 999"));
            if (ft.name.empty())
                r.fail(p + "/name", Text("у типа свойства пустое имя"));
            if (typeByName.count(ft.name))
                r.fail(p + "/name", Text("тип свойства «%1» определён дважды").arg(ft.name));
            if (w.typeByPk(ft.pk))
                r.fail(p + "/pk", Text("ключ типа свойства %1 использован дважды").arg(ft.pk));
            // A type carries a value unless the world says otherwise.
            for (const auto& flag : kFeatureTypeFlags)
                ft.*flag.member =
                    r.boolean(t, flag.name, p, flag.member == &FeatureTypeFlags::expects_value);
            // Entered only after the checks for a repeated name or key, so from here on a name
            // leads to exactly one type.
            typeByName[ft.name] = ft.pk;
            w.featureTypes.push_back(ft);
        }
    }

    // Types are referred to by name in the document and by key in the World. This is where one
    // becomes the other, and a name not in feature_types is refused.
    int typeRef(const json& parent, const char* key, const std::string& p) {
        std::string name = r.str(parent, key, p, true);
        auto it = typeByName.find(name);
        if (it == typeByName.end())
            r.fail(p + "/" + key, Text("неизвестный тип свойства «%1»").arg(name));
        return it->second;
    }

    void checkValue(int type, const std::string& value, const std::string& p) {
        // Only integer types are checked; a text type takes whatever is written. Conditions count
        // an unreadable amount as 0, so without this refusal a slip in the document would quietly
        // turn into a zero.
        if (w.typeByPk(type)->integer && !ParseWhole32(value))
            r.fail(p, Text("тип свойства «%1» хранит целое число от -2147483648 до 2147483647")
                        .arg(w.typeByPk(type)->name));
    }

    void game(const json& root) {
        // Tested before the lookup below, because operator[] on a const JSON object must not be
        // given an absent key.
        if (!root.contains("game"))
            r.fail("", Reader::missing("game"));
        const json& game = r.object(root["game"], "/game");
        w.creditsType = typeRef(game, "credits", "/game");
        w.attackType = typeRef(game, "hack_level", "/game");
        w.defenceType = typeRef(game, "defence_level", "/game");
        w.contactType = typeRef(game, "contact", "/game");
        // These three are compared or counted as numbers, so their types must be integer ones. The
        // contact type is not in the list and may hold text.
        for (auto [pk, key] : {std::pair{w.creditsType, "credits"},
                               {w.attackType, "hack_level"},
                               {w.defenceType, "defence_level"}})
            if (!w.typeByPk(pk)->integer)
                r.fail(std::string("/game/") + key, Text("этот тип свойства должен хранить целые числа"));
        // Must come after attackType is set and checked, since the fallback skill may be built on
        // it.
        hackSkill(game);
        w.hackDefenceDefault = r.int32(game, "hack_defence_default", "/game", false, 0);
        if (w.hackDefenceDefault < 0)
            r.fail("/game/hack_defence_default", Text("уровень защиты не бывает отрицательным"));
        // Asks whether the key is there, not what it holds: a world that writes 0 itself gets no
        // note, one that leaves it out does.
        if (!game.contains("hack_defence_default"))
            w.defaultsTaken.push_back(Text("%1: не задано, поэтому персонаж без «%2» защищается с 0")
                                          .arg("/game/hack_defence_default")
                                          .arg(w.typeByPk(w.defenceType)->name));
        w.hackSeconds = r.int32(game, "hack_seconds", "/game", false, 120);
        // Both ends are allowed: 1 second and 86400 seconds, which is one day.
        if (w.hackSeconds < 1 || w.hackSeconds > 86400)
            r.fail("/game/hack_seconds",
                   Text("на то, чтобы забрать добычу взлома, даётся от 1 до 86400 секунд"));
        if (!game.contains("hack_seconds"))
            w.defaultsTaken.push_back(
                Text("%1: не задано, поэтому у взломщика 120 секунд от осмотра, чтобы забрать добычу")
                    .arg("/game/hack_seconds"));
    }

    // What a hacker must have; by default the skill the app asks for before it offers hacking.
    void hackSkill(const json& game) {
        if (game.contains("hack_skill")) {
            // Read by the same function as a transition's condition, so it takes the same keys and
            // checks.
            w.hackSkill = component(r.object(game["hack_skill"], "/game/hack_skill"),
                                    "/game/hack_skill");
            return;
        }
        // Without hack_skill the rule depends on the world's types. If there is one named "Skill",
        // the hacker must hold it with the value "Hack1". If not, the hack level must be at least
        // 1, so a character without that feature, which counts as 0, is kept out.
        const auto skill = typeByName.find("Skill");
        WorldComponent& s = w.hackSkill;
        s.title = "Навык взлома";
        s.featureType = skill != typeByName.end() ? skill->second : w.attackType;
        s.featureTypeName = w.typeByPk(s.featureType)->name;
        s.value = skill != typeByName.end() ? "Hack1" : "1";
        s.check = skill != typeByName.end() ? Check::Has : Check::Min;
        w.defaultsTaken.push_back(
            skill != typeByName.end()
                ? Text("%1: не задано, поэтому взломщику нужно свойство «Skill» со значением «Hack1»")
                      .arg("/game/hack_skill")
                : Text("%1: не задано, поэтому взломщику нужно «%2» не меньше 1")
                      .arg("/game/hack_skill")
                      .arg(s.featureTypeName));
    }

    void locations(const json& locations) {
        for (std::size_t i = 0; i < locations.size(); ++i) {
            const std::string p = at("/locations", i);
            const json& l = r.object(locations[i], p);
            // A braced list is evaluated from left to right, so an entry that lacks both keys is
            // always reported for its pk.
            WorldLocation loc{r.int32(l, "pk", p, true), r.str(l, "name", p, true)};
            if (loc.pk <= 0)
                r.fail(p + "/pk", Text("ключ места должен быть больше нуля"));
            for (const auto& other : w.locations)
                if (other.pk == loc.pk)
                    r.fail(p + "/pk", Text("ключ места %1 использован дважды").arg(loc.pk));
            w.locations.push_back(loc);
        }
    }

    int locationRef(const json& parent, const std::string& p) {
        int pk = r.int32(parent, "location", p, false);
        // 0 stands for no location, whether it is written or the key is absent. This is why
        // locations() refuses keys that are not above zero: nobody could refer to a location 0.
        if (pk == 0)
            return 0;
        for (const auto& l : w.locations)
            if (l.pk == pk)
                return pk;
        r.fail(p + "/location", Text("неизвестное место %1").arg(pk));
    }

    void players(const json& players) {
        for (std::size_t i = 0; i < players.size(); ++i)
            w.players.push_back(player(r.object(players[i], at("/players", i)), at("/players", i)));
    }

    WorldPlayer player(const json& pj, const std::string& p) {
        WorldPlayer pl;
        pl.pk = r.int32(pj, "pk", p, true);
        if (pl.pk <= 0)
            r.fail(p + "/pk", Text("номер игрока должен быть больше нуля"));
        // insert() reports through second whether the key was new, so one call both tests and
        // records it.
        if (!playerKeys.insert(pl.pk).second)
            r.fail(p + "/pk", Text("номер игрока %1 использован дважды").arg(pl.pk));
        pl.nickname = r.str(pj, "nickname", p, false);
        pl.realName = r.str(pj, "real_name", p, false);
        pin(pj, p, pl);
        pl.medicalInfo = r.str(pj, "medical_info", p, false);
        pl.payed = r.boolean(pj, "payed", p);
        pl.location = locationRef(pj, p);
        const json& contacts = r.array(pj, "contacts", p, false);
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            const std::string cp = at(p + "/contacts", c);
            const json& cj = r.object(contacts[c], cp);
            pl.contacts.emplace_back(r.str(cj, "type", cp, true), r.str(cj, "contact", cp, true));
        }
        const json& comments = r.array(pj, "comments", p, false);
        for (std::size_t c = 0; c < comments.size(); ++c) {
            // Checked here directly because Reader::str looks a value up by key, and these are
            // plain elements of an array.
            if (!comments[c].is_string())
                r.fail(at(p + "/comments", c), Text("ожидался текст в кавычках"));
            pl.comments.push_back(comments[c].get<std::string>());
        }
        // The test comes first because operator[] on a const JSON object must not be given an
        // absent key.
        if (!pj.contains("character"))
            r.fail(p, Reader::missing("character"));
        pl.character = character(r.object(pj["character"], p + "/character"), p + "/character");
        return pl;
    }

    // The PIN as it is, or already hashed: "sha256:<iterations>:<salt>:<hash as 64 hex digits>".
    void pin(const json& pj, const std::string& p, WorldPlayer& pl) {
        // The hashed form takes precedence: when pin_pbkdf2 is present, a plain "pin" beside it is
        // not read and pl.pin stays empty.
        if (!pj.contains("pin_pbkdf2")) {
            pl.pin = r.str(pj, "pin", p, true);
            if (pl.pin.empty())
                r.fail(p + "/pin", Text("пустой PIN"));
            return;
        }
        const std::string v = r.str(pj, "pin_pbkdf2", p, true);
        // Finds the three colons. In a value that begins "sha256:1000:ab:" they are at 6, 11 and
        // 14, so the rounds are the 4 characters from 7, the salt the 2 from 12, and the hash
        // everything from 15 on. A further colon would land in the hash and fail its hex test.
        const auto a = v.find(':'), b = v.find(':', a + 1), c = v.find(':', b + 1);
        const std::string rounds =
            c == std::string::npos ? std::string() : v.substr(a + 1, b - a - 1);
        pl.pinSalt = c == std::string::npos ? std::string() : v.substr(b + 1, c - b - 1);
        pl.pinHash = c == std::string::npos ? std::string() : v.substr(c + 1);
        // Allows digits only, so a sign or a space is refused before the number is parsed. Rounds
        // that do not fit 32 bits become 0 and are refused below with the other malformed values.
        const bool digits = rounds.find_first_not_of("0123456789") == std::string::npos;
        pl.pinIterations = digits ? ParseWhole32(rounds).value_or(0) : 0;
        // The whole text before the first colon must equal "sha256". The hash must be 64
        // characters in lower case; the same hash in capitals is refused.
        if (v.compare(0, a, "sha256") != 0 || pl.pinIterations <= 0 || pl.pinSalt.empty() ||
            pl.pinHash.size() != 64 ||
            pl.pinHash.find_first_not_of("0123456789abcdef") != std::string::npos)
            r.fail(p + "/pin_pbkdf2",
                   Text("ожидалось sha256:<повторы>:<соль>:<хеш из 64 шестнадцатеричных цифр>"));
        // The value is well formed by now, so a wrong number of rounds gets its own message with
        // the limits. Both limits are themselves allowed.
        if (pl.pinIterations < kMinPinRounds || pl.pinIterations > kMaxPinRounds)
            r.fail(p + "/pin_pbkdf2", Text("хеш PIN взят в %1 повторов, а нужно от %2 до %3")
                                          .arg(rounds)
                                          .arg(kMinPinRounds)
                                          .arg(kMaxPinRounds));
    }

    WorldCharacter character(const json& cj, const std::string& cp) {
        WorldCharacter ch;
        ch.pk = r.int32(cj, "pk", cp, true);
        if (ch.pk <= 0)
            r.fail(cp + "/pk", Text("ключ персонажа должен быть больше нуля"));
        // Characters have their own set of keys, apart from the players', so a player and a
        // character may share a number.
        if (!characterKeys.insert(ch.pk).second)
            r.fail(cp + "/pk", Text("ключ персонажа %1 использован дважды").arg(ch.pk));
        ch.name = r.str(cj, "name", cp, true);
        ch.status = r.str(cj, "status", cp, false, "In_game");
        ch.location = locationRef(cj, cp);
        ch.mayKill = r.boolean(cj, "may_kill", cp);
        const json& features = r.array(cj, "features", cp, false);
        for (std::size_t f = 0; f < features.size(); ++f) {
            const std::string fp = at(cp + "/features", f);
            const json& fj = r.object(features[f], fp);
            WorldFeature feat;
            feat.type = typeRef(fj, "type", fp);
            // An absent value is read as empty text and passes through the same check as a written
            // one.
            feat.value = r.str(fj, "value", fp, false);
            feat.valuePk = r.int32(fj, "value_pk", fp, false);
            checkValue(feat.type, feat.value, fp + "/value");
            ch.features.push_back(feat);
        }
        return ch;
    }

    void transitions(const json& transitions) {
        for (std::size_t i = 0; i < transitions.size(); ++i) {
            const std::string p = at("/transitions", i);
            w.transitions.push_back(transition(r.object(transitions[i], p), p));
        }
    }

    WorldTransition transition(const json& tj, const std::string& p) {
        WorldTransition t;
        t.key = r.str(tj, "key", p, true);
        // The empty key is refused together with any key that has a slash in it, so later code can
        // count on neither occurring.
        if (t.key.empty() || t.key.find('/') != std::string::npos)
            r.fail(p + "/key", Text("ключ перехода не бывает пустым и не содержит «/»"));
        if (!transitionKeys.insert(t.key).second)
            r.fail(p + "/key", Text("переход «%1» определён дважды").arg(t.key));
        t.title = r.str(tj, "title", p, false);
        t.description = r.str(tj, "description", p, false);
        // Taken from the whole JSON object, including keys this parser does not read. dump() sorts
        // the members and drops the layout, so reindenting or reordering keys leaves the
        // fingerprint alone, while a changed value or a different order of components or effects
        // alters it.
        t.fingerprint = tj.dump();
        const json& comps = r.array(tj, "components", p, false);
        for (std::size_t c = 0; c < comps.size(); ++c) {
            const std::string cp = at(p + "/components", c);
            t.components.push_back(component(r.object(comps[c], cp), cp));
        }
        const json& effects = r.array(tj, "effects", p, false);
        for (std::size_t e = 0; e < effects.size(); ++e) {
            const std::string ep = at(p + "/effects", e);
            t.effects.push_back(effect(r.object(effects[e], ep), ep));
        }
        // Comes last because it needs the key and title, appends after the document's own
        // conditions and extends the fingerprint.
        addLockLevel(t);
        return t;
    }

    // A lock's hack names its defence in the title, which the app reads; the server holds the
    // hacker to it as one more condition, so a phone that skips the game cannot skip the level.
    void addLockLevel(WorldTransition& t) const {
        // rfind with position 0 asks whether the key begins with the prefix. A title that is not a
        // whole number adds no condition. The key "Lock-Hack-7" with the title "3" gets one more
        // condition: the hacker's attack type must be at least 3.
        if (t.key.rfind("Lock-Hack-", 0) != 0 || !ParseWhole32(t.title))
            return;
        WorldComponent level;
        level.title = "Уровень взлома " + t.title;
        level.featureType = w.attackType;
        level.featureTypeName = w.typeByPk(w.attackType)->name;
        level.value = t.title;
        level.check = Check::Min;
        t.components.push_back(level);
        // A compact dump has no raw line break, since those inside texts are escaped, so the
        // suffix cannot be mistaken for part of the document.
        t.fingerprint += "\nlevel"; // the record the app sees changed with this condition
    }

    WorldComponent component(const json& cj, const std::string& cp) {
        WorldComponent comp;
        comp.title = r.str(cj, "title", cp, false);
        comp.type = r.str(cj, "type", cp, false, "PRE_CONDITION");
        comp.featureType = typeRef(cj, "feature", cp);
        comp.featureTypeName = w.typeByPk(comp.featureType)->name;
        comp.anyValue = r.boolean(cj, "any_value", cp);
        // The value may be left out only when any_value is true.
        comp.value = r.str(cj, "value", cp, !comp.anyValue);
        const std::string check = r.str(cj, "check", cp, false, "has");
        if (check == "has")
            comp.check = Check::Has;
        else if (check == "not")
            comp.check = Check::Not;
        else if (check == "min" || check == "max") {
            comp.check = check == "min" ? Check::Min : Check::Max;
            // Both sides of a comparison must be numbers, because conditionPassed counts whatever
            // it cannot read as 0 and would give a verdict without any complaint.
            if (!w.typeByPk(comp.featureType)->integer || !ParseWhole32(comp.value))
                r.fail(cp, Text("«%1» требует тип свойства с целыми числами и целое значение")
                               .arg(check));
        } else
            r.fail(cp + "/check",
                   Text("неизвестная проверка «%1» (бывают «has», «not», «min» и «max»)").arg(check));
        return comp;
    }

    WorldEffect effect(const json& ej, const std::string& ep) {
        WorldEffect eff;
        const std::string op = r.str(ej, "do", ep, true);
        eff.featureType = typeRef(ej, "feature", ep);
        // Safe to keep for the rest of the function: featureTypes is complete before transitions
        // are read, so the vector no longer moves.
        const WorldFeatureType* ft = w.typeByPk(eff.featureType);
        if (op == "add" || op == "set") {
            eff.op = op == "add" ? EffectOp::Add : EffectOp::Set;
            // A value is required only for types that expect one; for the others it defaults to
            // empty text.
            eff.value = r.str(ej, "value", ep, ft->expects_value);
            checkValue(eff.featureType, eff.value, ep + "/value");
        } else if (op == "remove") {
            eff.op = EffectOp::Remove;
            // Leaving out "value" is how the document asks to remove a feature of the type
            // whatever it holds. An empty text that is written out asks for a feature with exactly
            // that value.
            eff.anyValue = !ej.contains("value");
            eff.value = r.str(ej, "value", ep, false);
        } else if (op == "inc") {
            eff.op = EffectOp::Inc;
            if (!ft->integer)
                r.fail(ep + "/feature", Text("«inc» требует тип свойства с целыми числами"));
            // The sign is not restricted: a negative amount makes "inc" a decrease.
            eff.amount = r.int32(ej, "amount", ep, true);
        } else
            r.fail(ep + "/do",
                   Text("неизвестное действие «%1» (бывают «add», «remove», «set» и «inc»)").arg(op));
        return eff;
    }

    Reader r;
    World w;
    std::map<std::string, int> typeByName;
    std::set<int> playerKeys, characterKeys;
    std::set<std::string> transitionKeys;
};

// Walks a text the JSON reader refused and notes where it stopped and on what.
class JsonStop : public nlohmann::json_sax<json> {
public:
    std::size_t position = 0;
    std::string token; // the reader's last token, which is a number when one is too large
    int id = 0;
    std::string what;

    // The callbacks for values keep nothing and return true, which tells the reader to go on to
    // the place where it fails.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // The arguments are copied because they belong to the reader and may be gone once the parse
    // ends. Returning false stops it, so the first error is the one reported.
    bool parse_error(std::size_t at, const std::string& last,
                     const nlohmann::detail::exception& ex) override {
        position = at;
        token = last;
        id = ex.id;
        what = ex.what();
        return false;
    }
};

// The line's text up to and with the character at, as far back as a glance takes in.
std::string tailOfLine(const std::string& text, std::size_t lineStart, std::size_t at) {
    // Counted in bytes, not characters: a Cyrillic letter takes two in UTF-8, so about 12 of them
    // fit.
    constexpr std::size_t kShown = 24;
    std::size_t from = lineStart;
    // One past the character at the stop, or the end of the text when the stop is there.
    const std::size_t to = std::min(at + 1, text.size());
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    if (to - from <= kShown)
        return text.substr(from, to - from);
    from = to - kShown;
    // In UTF-8 the bytes that continue a character have 10 as their top two bits. Skipping them
    // moves the cut forward to the start of a character, so slightly fewer than 24 bytes may
    // remain.
    while (from < to && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from; // never half a character
    return "…" + text.substr(from, to - from);
}

// What is wrong with a text that is no JSON, in the server's words, at its line and column.
WorldError jsonError(const std::string& text) {
    JsonStop stop;
    // The result is not needed: the text has already been refused, and this pass only fills in
    // stop.
    json::sax_parse(text, &stop);
    // The reader counts characters read from 1, the string counts from 0: position 5 becomes index
    // 4. A position of 0 stays 0 rather than wrapping around, and the end of the text is the upper
    // bound.
    const std::size_t at = std::min(stop.position > 0 ? stop.position - 1 : 0, text.size());
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(at);
    const int line = 1 + static_cast<int>(std::count(text.begin(), before, '\n'));
    // At index 0 there is nothing to search, and at - 1 would wrap to the largest size and search
    // the whole text. Without a break before the stop, the line starts at 0.
    const auto newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
    const int column = columnOf(text, lineStart, at);
    const auto says = [&](const char* s) { return stop.what.find(s) != std::string::npos; };
    // The general message, which quotes the line up to the fault. The cases below replace it where
    // the reader's own wording allows something more exact; if that wording changes, the document
    // is still refused at the same place with this message.
    Text msg = Text("запись JSON нарушена здесь: «%1»").arg(tailOfLine(text, lineStart, at));
    if (stop.id == 406) // a number beyond what a double holds, such as 9e707
        msg = Text("число %1 слишком велико для игры").arg(stop.token);
    else if (says("unexpected end of input") || says("missing closing quote"))
        msg = Text("документ обрывается, не закрыв всех скобок и кавычек");
    else if (says("control character"))
        msg = Text("управляющий символ внутри кавычек пишут как \\u00XX");
    else if (says("UTF-8"))
        msg = Text("текст не в кодировке UTF-8");
    // The path is empty because there is no tree to point into; the line and column locate the
    // fault instead.
    return WorldError({"", line, column}, msg);
}

} // namespace

World parseWorld(const std::string& text) {
    // Works on the raw text, before any tree is built from it.
    checkDepth(text);
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception&) {
        // The second reading happens only on this path, so a well-formed document is parsed once.
        // The exception itself is dropped, since jsonError finds the place and the words again
        // from the text.
        throw jsonError(text);
    }
    // The parser keeps a reference to text, which is still alive here because the parser is a
    // temporary that ends with this statement.
    return WorldParser(text).parse(root);
}

} // namespace fb::server
