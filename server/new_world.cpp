/*
 * Makes a complete starting world as JSON text, together with the logins that open it.
 * makeNewWorld draws the PINs, hashes them on several threads and joins the results of small
 * builders for feature types, players and transitions. The builders are tied together by plain
 * text: transitions, players and the "game" section refer to feature types by name, so a renamed
 * type must be changed in all of them. The PINs in the clear leave only through NewWorld::logins;
 * the JSON gets the hashes. Ordered JSON keeps the keys in the order they are written here.
 */
#include "server/new_world.hpp"

#include "server/secrets.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace fb::server {

namespace {

using Json = nlohmann::ordered_json;

// Player 7 gets character 1007. The two ranges stay apart as long as there are no more than 1000
// players.
constexpr int kCharacterOffset = 1000; // character numbers stay apart from player numbers

// A uniform number below n from the system's random source.
std::uint32_t randomBelow(std::uint32_t n) {
    // The largest multiple of n that fits. Draws at or above it are thrown away, since keeping
    // them would make the small remainders slightly more likely. For n = 10000 the limit is
    // 4294960000, so the top 7296 values are drawn again. n must not be 0.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    for (;;) {
        const auto r = static_cast<std::uint32_t>(std::stoul(randomHex(4), nullptr, 16));
        if (r < limit)
            return r % n;
    }
}

// So many different four-digit PINs, drawn at random.
std::vector<std::string> freshPins(int count) {
    // A shuffle stopped after `count` steps: slots before i hold the numbers already drawn, and
    // each step swaps one from the rest, i to 9999, into slot i. So no PIN repeats and no retries
    // are needed. `count` may be at most 10000; beyond that nothing is left to draw from.
    std::vector<int> all(10000);
    std::iota(all.begin(), all.end(), 0);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const auto j =
            static_cast<std::size_t>(i) + randomBelow(static_cast<std::uint32_t>(10000 - i));
        std::swap(all[static_cast<std::size_t>(i)], all[j]);
        std::string pin = std::to_string(all[static_cast<std::size_t>(i)]);
        // Pads with zeros on the left: 42 becomes "0042". PINs stay strings from here on so that
        // these zeros are not lost.
        out.push_back(std::string(4 - pin.size(), '0') + pin);
    }
    return out;
}

// "sha256:<rounds>:<salt>:<hash>" for every PIN; the hashing is slow on purpose, so it is
// spread over the machine's cores.
std::vector<std::string> hashedPins(const std::vector<std::string>& pins, int rounds) {
    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // elements, so no lock is needed.
    std::vector<std::string> out(pins.size());
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // worker, without which nothing would be hashed.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Each worker steps through the list by the number of workers: with 4 of them, worker
            // 1 takes 1, 5, 9 and so on. A worker whose number is past the end does nothing. w is
            // captured by value because the loop goes on changing it.
            for (std::size_t i = w; i < pins.size(); i += workers) {
                // Drawn inside the worker, so randomHex is called from several threads at once.
                const std::string salt = randomHex(16);
                out[i] = "sha256:" + std::to_string(rounds) + ":" + salt + ":" +
                         pinHash(pins[i], salt, rounds);
            }
        });
    // The workers hold references to pins and out, so they must finish before this function
    // returns. Destroying a thread that was not joined would also end the program.
    for (auto& t : threads)
        t.join();
    return out;
}

Json type(int pk, const char* name, const char* note, std::initializer_list<const char*> flags,
          bool expectsValue = true) {
    // Only what differs from the default is written: a flag appears when it is true, expects_value
    // when it is false. Flags are plain key names, so the compiler does not notice a misspelt one.
    Json t = {{"pk", pk}, {"name", name}, {"description", note}};
    if (!expectsValue)
        t["expects_value"] = false;
    for (const char* f : flags)
        t[f] = true;
    return t;
}

// The rest of this code refers to these types by name and not by pk, but each pk must still be
// used once. The integer types here all carry non_negative as well.
Json featureTypes() {
    return Json::array({
        type(1, "Inited", "Marks a character that has been through \"Init\".", {"unique"}, false),
        type(2, "Race", "The race the character chose (SelectRace-...).", {"unique"}),
        type(3, "Class", "Main classes; NOTSELECTED until one is chosen.", {"unique_with_value"}),
        type(4, "CrossClass", "Additional classes.", {"unique_with_value"}),
        type(5, "Skill", "Skills, by value (Hack1 opens the hacking screen).",
             {"unique_with_value"}),
        type(6, "Experience", "Experience to spend on the skills screen.",
             {"integer", "non_negative", "unique"}),
        type(7, "ProtoExp", "Experience still to gain in this cycle (shown on the skills screen).",
             {"integer", "non_negative", "unique"}),
        type(8, "php", "Physical hit points, on the character sheet.",
             {"integer", "non_negative", "unique"}),
        type(9, "mhp", "Mental hit points, on the character sheet.",
             {"integer", "non_negative", "unique"}),
        type(10, "Credits", "Money: deal prices move it.",
             {"tradable", "integer", "non_negative", "unique"}),
        type(11, "Hacker", "The hacker's level.", {"integer", "non_negative", "unique"}),
        type(12, "HackDefence", "The defence against hacking.",
             {"integer", "non_negative", "unique"}),
        type(13, "Contact", "Another character's number; filled by scanning a p code.",
             {"editable"}),
        type(14, "File", "Documents, written and signed in the app.",
             {"tradable", "replicable", "editable"}),
        type(15, "Report", "Reports from studying artifacts and patients.",
             {"tradable", "replicable", "unique_with_value"}),
        type(16, "Key", "Keys to locks, by lock number.", {"tradable", "unique_with_value"}),
        type(17, "Quest", "Quests on the quests screen: {\"ReportId\":N} then the text.",
             {"unique_with_value"}),
        type(18, "QuestDone", "Quests handed in, by number.", {"unique_with_value"}),
        type(19, "Запчасти", "A trade good: an amount that changes hands in deals.",
             {"tradable", "integer", "non_negative", "unique"}),
        type(20, "Амулет", "The quest item of quest 1.", {"tradable", "unique_with_value"}),
        type(21, "Панацелин", "A medicine, used from the inventory (Use-panacelin).", {"tradable"}),
    });
}

Json cond(const char* title, const char* feature, const char* check, const char* value) {
    return {{"title", title}, {"feature", feature}, {"check", check}, {"value", value}};
}
// Writes any_value instead of a value, so the check looks at the feature whatever it holds. With
// "not", as in Init, it asks that the character has no such feature.
Json anyOf(const char* title, const char* feature, const char* check) {
    return {{"title", title}, {"feature", feature}, {"check", check}, {"any_value", true}};
}
// The value is text even for integer types, as in "3" for php. It is always written, so an effect
// that removes a feature whatever its value is spelled out by hand, as in Use-panacelin.
Json eff(const char* op, const char* feature, const char* value) {
    return {{"do", op}, {"feature", feature}, {"value", value}};
}
// Here the amount is a JSON number, and a negative one takes away: -2 is the price of a skill in
// Experience.
Json inc(const char* feature, int amount) {
    return {{"do", "inc"}, {"feature", feature}, {"amount", amount}};
}
// An empty list of components or effects has to be passed as Json::array(), since bare braces
// would not give an empty array.
Json transition(const char* key, const char* title, const char* text, Json components,
                Json effects) {
    return {{"key", key},
            {"title", title},
            {"description", text},
            {"components", std::move(components)},
            {"effects", std::move(effects)}};
}

// A line of JSON, then the title and the text, each on its own line. The number 1 ties it to
// Quest-1 and to the QuestDone value "1" in props.
const char* kQuest = "{\"ReportId\":1}\nАмулет пилигрима\nНайдите амулет и принесите его в лагерь.";

// Init asks that Inited is absent and adds it, so a character goes through it once. It also sets
// the NOTSELECTED values that the race and class choices ask for, so those stay closed until Init
// has run. Choosing a class removes NOTSELECTED and then adds the new class; adding alone would
// leave both.
Json startAndChoices() {
    // A new character as a trace: Init gives 10 Experience, SelectClass-Tech gives the class Tech,
    // and Get-Tech-Hack-1-Basic then needs at least 2 Experience and leaves 8, with Hack1 and
    // Hacker 1. Its "not" component on Hack1 keeps the skill from being bought twice.
    return Json::array({
        transition("Init", "Создание персонажа", "Персонаж вступает в игру.",
                   {anyOf("Персонаж ещё не создан", "Inited", "not")},
                   {eff("add", "Inited", ""), eff("set", "Race", "NOTSELECTED"),
                    eff("add", "Class", "NOTSELECTED"), eff("set", "php", "3"),
                    eff("set", "mhp", "3"), eff("set", "Experience", "10"),
                    eff("set", "ProtoExp", "5"), eff("add", "Quest", kQuest)}),
        transition("SelectRace-NOTSELECTED", "Не выбран", "",
                   {cond("Race", "Race", "has", "NOTSELECTED")}, Json::array()),
        transition("SelectRace-HUMAN", "Человек", "Раса выбрана: Человек",
                   {cond("Race", "Race", "has", "NOTSELECTED")}, {eff("set", "Race", "HUMAN")}),
        transition("SelectClass-Tech", "Техник", "Основной класс: Техник",
                   {cond("Class", "Class", "has", "NOTSELECTED")},
                   {eff("remove", "Class", "NOTSELECTED"), eff("add", "Class", "Tech")}),
        transition(
            "Get-Tech-Hack-1-Basic", "Взлом-Уровень 1", "Взлом, уровень 1",
            {cond("Class", "Class", "has", "Tech"), cond("Already", "Skill", "not", "Hack1"),
             cond("Exp", "Experience", "min", "2")},
            {eff("add", "Skill", "Hack1"), inc("Experience", -2), eff("set", "Hacker", "1")}),
        transition("Create-Contact", "Новый контакт", "", Json::array(),
                   {eff("add", "Contact", "EMPTY")}),
        transition("Create-File", "Новый документ", "", Json::array(),
                   {eff("add", "File", "NEWFILE")}),
        transition("Use-panacelin", "Применить панацелин", "Раны затягиваются.",
                   {anyOf("Панацелин", "Панацелин", "has")},
                   {{{"do", "remove"}, {"feature", "Панацелин"}}, inc("php", 1)}),
    });
}

// One prop of each kind: lock 1, artifact 1, patient 1, thing 1, custom action 1, quest item 1.
Json props() {
    // Several entries guard against repetition. Lock-Hack-1 adds the key that opening and closing
    // ask for, and refuses one who has it. Virt-1 repeats the same text in its check and its
    // effect; if they differed, copies could pile up. Quest-1 takes the amulet and adds QuestDone
    // "1"; GetQuestItem-1 must test QuestDone too, since the amulet is gone by then.
    // Trans-1-Repair uses one part: the 2 parts a character starts with allow two repairs, which
    // bring 100 Credits to 120.
    return Json::array({
        transition("Lock-Open-1", "Открыть склад", "Склад открыт.",
                   {cond("Ключ от склада", "Key", "has", "1")}, Json::array()),
        transition("Lock-Close-1", "Закрыть склад", "Склад закрыт.",
                   {cond("Ключ от склада", "Key", "has", "1")}, Json::array()),
        transition("Lock-Hack-1", "1", "Взлом склада: после взлома у вас есть ключ.",
                   {cond("Доступа ещё нет", "Key", "not", "1")}, {eff("add", "Key", "1")}),
        transition("Scan-Artifact-1-L1", "Изучение артефакта 1", "", Json::array(),
                   {eff("add", "Report",
                        "{\"Type\":\"Artifact\",\"ReportId\":1,\"ReportLevel\":1}\n"
                        "Странный прибор. Он тёплый на ощупь.")}),
        transition("Scan-Medic-1-L1", "Осмотр пациента 1", "", Json::array(),
                   {eff("add", "Report",
                        "{\"Type\":\"Medic\",\"ReportId\":1,\"ReportLevel\":1}\n"
                        "Пациент жалуется на слабость.")}),
        transition("Virt-1", "Сделать электронным", "Карта лагеря теперь у вас в электронном виде.",
                   {cond("Копии ещё нет", "File", "not", "{\"ReportId\":1}\nКарта лагеря")},
                   {eff("add", "File", "{\"ReportId\":1}\nКарта лагеря")}),
        transition("Trans-1-Repair", "Починить генератор", "Генератор работает. Вам заплатили 10.",
                   {cond("Запчасти: 1 шт.", "Запчасти", "min", "1")},
                   {inc("Запчасти", -1), inc("Credits", 10)}),
        transition("GetQuestItem-1", "Амулет пилигрима", "Вы подобрали амулет.",
                   {cond("Амулет ещё не взят", "Амулет", "not", "Амулет пилигрима"),
                    cond("Квест ещё не сдан", "QuestDone", "not", "1")},
                   {eff("add", "Амулет", "Амулет пилигрима")}),
        transition("Quest-1", "Амулет пилигрима", "Принесите амулет в лагерь. Награда: 50.",
                   {anyOf("Амулет найден", "Амулет", "has"),
                    cond("Квест ещё не сдан", "QuestDone", "not", "1")},
                   {{{"do", "remove"}, {"feature", "Амулет"}},
                    eff("add", "QuestDone", "1"),
                    inc("Credits", 50)}),
    });
}

Json player(int n, const std::string& pinHashed) {
    // pinHashed must be the full string made by hashedPins, not the PIN, since it goes into the
    // file as it is.
    Json p = {{"pk", n}, {"pin_pbkdf2", pinHashed}};
    // Stands at the first player only, so the explanation appears once in the file.
    if (n == 1)
        p["description"] = "The player's number and PIN are the login; the PINs were printed once "
                           "when this world was made and are kept here only hashed. Character "
                           "numbers are 1000 + the player's number.";
    p["nickname"] = "";
    p["real_name"] = "";
    p["location"] = 1;
    // Location 1 is the one that makeNewWorld creates. The starting features do not include race,
    // class or hit points; those come with Init.
    p["character"] = {{"pk", kCharacterOffset + n},
                      {"name", "Персонаж " + std::to_string(n)},
                      {"location", 1},
                      {"features", Json::array({{{"type", "Credits"}, {"value", "100"}},
                                                {{"type", "Запчасти"}, {"value", "2"}},
                                                {{"type", "Панацелин"}, {"value", ""}}})}};
    return p;
}

} // namespace

NewWorld makeNewWorld(int players, int pinRounds) {
    // Checked before any PIN is drawn; the lower bound also keeps out negative counts. On the
    // command line the exception ends in run with exit code 2.
    if (players < 1 || players > kMaxNewWorldPlayers)
        throw std::invalid_argument("a new world has 1 to " + std::to_string(kMaxNewWorldPlayers) +
                                    " players");
    // pins and hashed run in parallel: index n - 1 belongs to player n in both. The loop below
    // relies on this to give each player the hash of the same PIN that goes into logins.
    const auto pins = freshPins(players);
    const auto hashed = hashedPins(pins, pinRounds);
    NewWorld out;
    Json w = {{"$schema", "world.schema.json"},
              {"title", "Новый мир"},
              {"description", "A starting world from fieldbook-server new-world. Rename the "
                              "characters, add your own feature types and transitions, and run "
                              "fieldbook-server check after each change; docs/world-format.md "
                              "describes every key."},
              {"game",
               {{"description", "Which feature types are money, hacking level, hacking defence "
                                "and contacts; the app looks for these names."},
                {"credits", "Credits"},
                {"hack_level", "Hacker"},
                {"defence_level", "HackDefence"},
                {"contact", "Contact"}}},
              {"feature_types", featureTypes()},
              {"locations", Json::array({{{"pk", 1},
                                          {"name", "Лагерь мастеров"},
                                          {"description", "Where the game starts."}}})}};
    Json list = Json::array();
    for (int n = 1; n <= players; ++n) {
        list.push_back(player(n, hashed[static_cast<std::size_t>(n - 1)]));
        out.logins.push_back({n, kCharacterOffset + n, pins[static_cast<std::size_t>(n - 1)]});
    }
    w["players"] = std::move(list);
    Json transitions = startAndChoices();
    // These go into the same "transitions" list, after the general ones.
    for (auto& t : props())
        transitions.push_back(std::move(t));
    w["transitions"] = std::move(transitions);
    // Despite the shared name, this key holds captions for printed codes and not the result of
    // props().
    w["props"] = Json::array({{{"code", "l000001"},
                               {"caption", "Дверь склада"},
                               {"description", "A caption for the lock's printed code; without "
                                               "it the code is captioned \"Открыть склад\"."}}});
    out.json = w.dump(2, ' ', false) + "\n";
    return out;
}

} // namespace fb::server
