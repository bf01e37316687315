// The skills screen on a scripted store: characters and transitions are published straight
// into the store, purchases and detail loads go to a stub server.

#include "skills/skills.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace fb;
using namespace fb::test;
using Json = nlohmann::json;

namespace {

using Features = std::vector<std::pair<std::string, std::string>>;

// Type numbers of the registry the tests load.
const std::map<std::string, std::int32_t> kTypes = {
    {"Inited", 1},     {"Class", 2},    {"CrossClass", 3}, {"Skill", 4},
    {"Experience", 5}, {"ProtoExp", 6}, {"Ремонт", 7},     {"Запрос  - Архивы", 8},
    {"Техник", 9},     {"Патроны", 10}, {"Стойкость", 11},
};

// Builds the type registry in the server's form. Three names are marked as integer types; the
// others, "Патроны" among them, are not.
std::string typesJson() {
    Json out = Json::array();
    for (const auto& [name, pk] : kTypes) {
        const bool integer = name == "Experience" || name == "ProtoExp" || name == "Стойкость";
        out.push_back({{"pk", pk}, {"name", name}, {"integer", integer}});
    }
    return out.dump();
}

// Numbers the features from 1 in the order given. A name missing from the registry gets type 99,
// which no registered type uses: kTech yields types 1, 2, 5, 6, 4, while a quoted name such as
// "Третий глаз" yields 99.
Json featuresJson(const Features& fs) {
    Json out = Json::array();
    int pk = 1;
    for (const auto& [name, value] : fs) {
        const auto t = kTypes.find(name);
        out.push_back({{"pk", pk},
                       {"resource", pk},
                       {"type", t == kTypes.end() ? 99 : t->second},
                       {"name", name},
                       {"value", value}});
        ++pk;
    }
    return out;
}

// The body the stub server returns for a character reload; its number matches the player that
// build() sets, so the reload path is /api/character/12/.
std::string characterJson(const Features& fs) {
    return Json{{"pk", 12}, {"name", "Гарм"}, {"features", featuresJson(fs)}}.dump();
}

// Goes through featuresJson so that a character published straight into the store and one loaded
// from the stub carry the same numbers for the same features.
CharacterPtr character(const Features& fs) {
    auto c = std::make_shared<CharacterDesc>();
    c->pk = 12;
    c->name = "Гарм";
    // The feature list is optional and has to exist before anything is appended; a character
    // without features still gets an empty list.
    c->features.emplace();
    for (const auto& f : featuresJson(fs)) {
        auto fd = std::make_shared<FetureDesc>();
        fd->pk = f["pk"];
        fd->type = f["type"];
        fd->name = f["name"].get<std::string>();
        fd->value = f["value"].get<std::string>();
        c->features->push_back(fd);
    }
    return c;
}

// The order matters: the purchase test replaces the entry at index 2, the experience, by position.
const Features kTech = {
    {"Inited", ""}, {"Class", "Tech"}, {"Experience", "12"}, {"ProtoExp", "4"}, {"Skill", "Hack1"}};

// One condition of a transition's details.
struct Comp {
    // Distinguishes conditions of one feature type: a failed "Already" marks the level as taken,
    // while a failed "Skill" reports missing skills, though both name the type "Skill".
    std::string title;
    std::string typeName;
    // Text even for a price. For an "Experience" condition the number is shown in brackets after
    // the level, and text that is no number shows nothing.
    std::string value;
    bool passed;
};

// The answer to a detail request. Unlike transition(), it writes the component list even when
// there are no conditions.
Json transitionJson(const std::string& key, const std::string& title,
                    const std::vector<Comp>& comps) {
    Json cs = Json::array();
    for (const auto& c : comps)
        cs.push_back({{"title", c.title},
                      {"type", "PRE_CONDITION"},
                      {"feature_type_name", c.typeName},
                      {"feature_value", c.value},
                      {"condition_passed", c.passed}});
    return {{"key", key}, {"title", title}, {"components", cs}};
}

// A transition as the list holds it; with components its details count as loaded.
TransitionPtr transition(const std::string& key, const std::string& title,
                         const std::vector<Comp>& comps = {}) {
    auto t = std::make_shared<TransitionDesc>();
    t->key = key;
    t->title = title;
    // With no conditions the list stays unset, not empty. That is how the screen tells a
    // transition without details, which it then requests from the server.
    if (!comps.empty()) {
        t->components.emplace();
        for (const auto& c : comps) {
            TransComponentDesc d;
            d.title = c.title;
            d.type = "PRE_CONDITION";
            d.feature_type_name = c.typeName;
            d.feature_value = c.value;
            d.condition_passed = c.passed;
            t->components->push_back(d);
        }
    }
    return t;
}

std::string applyPath(const std::string& key) {
    return "/api/character/transitions/" + key + "/apply/";
}

// The second switch selects the read-only list of skills held in place of the purchase screens.
_Configuration skillsOn(bool simple = false) {
    _Configuration c;
    c.bIsSkiils = true;
    c.bIsSimpleSkill = simple;
    return c;
}

class SkillsTest : public ScreenTest {
protected:
    // `before` runs once the store exists, before anything starts.
    void build(_Configuration cfg = skillsOn(), const std::function<void()>& before = {}) {
        // Store, type registry and player come first, because the screen reads them when it
        // starts. The screen itself is created before `before` runs but is started after it, so
        // data added there is already present at start-up.
        makeStore(cfg);
        loadTypes(typesJson());
        setPlayer(7, 12);
        makeUi();
        makeSwitcher(false); // the startup machine is not under test here
        skills = &ui->scene().create<Skills>("qrc:/fieldbook/screens/Skills.qml");
        sw->Screens = {skills};
        if (before)
            before();
        ui->start();
        ui->lookAt(*skills);
    }

    // Makes a new record at each call, so publishing the same features twice still counts as the
    // arrival of a new character.
    void publish(const Features& fs) { store->character.forceSet(character(fs)); }
    // Setting a key that is already there replaces its transition, and the screen hears about it
    // as it does about a new one.
    void add(const TransitionPtr& t) { store->transitions.set(t->key.value_or(""), t); }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& item : skills->menu->items)
            out.push_back(item->btn ? item->btn->caption() : "<no button>");
        return out;
    }
    // Uses the order of captions(), so the two results can be compared entry by entry.
    std::vector<bool> enabled() const {
        std::vector<bool> out;
        for (const auto& item : skills->menu->items)
            out.push_back(item->btn && item->btn->interactable());
        return out;
    }
    // Taps the list button with this caption through a real click, after the pause a player
    // leaves between taps (a list that just changed takes no taps for a moment).
    bool tap(const std::string& caption) {
        // Waiting comes before the search, since a list rebuilt in the meantime has new buttons.
        ui->advanceBy(Skills::kTapSettleSeconds);
        for (const auto& item : skills->menu->items) {
            // The result says that the click was delivered, not that the button acted: a disabled
            // button gives true as well.
            if (item->btn && item->btn->caption() == caption)
                return ui->click(*item->btn);
        }
        ADD_FAILURE() << "no button " << caption;
        return false;
    }
    std::string header() const { return skills->message.text(); }

    // The skill list of kTech, the levels of "Взлом" with their details loaded.
    void techWithHackLevels() {
        // The levels are added as 3, 1, 2, 4, 5, so a sorted list cannot come from the order of
        // arrival. This one fails three conditions at once, the last of a type the screen has no
        // text for.
        add(transition("Get-Tech-Hack-3-Expert", "Взлом-Уровень 3",
                       {{"Exp", "Experience", "4", false},
                        {"Skill", "Skill", "Hack2", false},
                        {"Лицензия", "Permit", "1", false}}));
        // Fails both the price and "Already"; only the second is to be reported, since a level
        // already held needs no other reason.
        add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1",
                       {{"Exp", "Experience", "2", false}, {"Already", "Skill", "Hack1", false}}));
        // The one level here with a readable price and every condition met, so the purchase tests
        // use it.
        add(transition("Get-Tech-Hack-2-Adept", "Взлом-Уровень 2",
                       {{"Class", "Class", "Tech", true},
                        {"Exp", "Experience", "3", true},
                        {"Skill", "Skill", "Hack1", true}}));
        // A price that is not a number: the level stays available and shows no cost.
        add(transition("Get-Tech-Hack-4-Master", "Взлом-Уровень 4",
                       {{"Exp", "Experience", "много", true}}));
        // Taken although kTech does not hold Hack5, so the mark comes from the server's failed
        // condition and not from the character's own skills. The failed race condition and the
        // price of 0 are not shown.
        add(transition("Get-Tech-Hack-5-Legend", "Взлом-Уровень 5",
                       {{"Already", "Skill", "Hack5", false},
                        {"Race", "Race", "XENO", false},
                        {"Exp", "Experience", "0", true}}));
        // Published last, so the first list is built with all the transitions in place.
        publish(kTech);
    }

    Skills* skills = nullptr;
};

// Must match the screen's text exactly, including the missing space before the bracket.
const std::string kAddCross = "+ Добавить непрофильный класс(нажать после обучения)";

// A transition alone opens no mode, nor does a character that lacks the "Inited" feature, even
// with a class value that would otherwise lead to the class choice.
TEST_F(SkillsTest, NoModeWithoutAnInitedCharacter) {
    build();
    add(transition("SelectClass-Tech", "Техник"));
    EXPECT_EQ(skills->ModeNowId, -1);
    publish({{"Class", "NOTSELECTED"}});
    EXPECT_EQ(skills->ModeNowId, -1);
    EXPECT_TRUE(skills->menu->items.empty());
    EXPECT_FALSE(skills->MenuTempl.visible());
    EXPECT_FALSE(skills->BackButton.interactable());
}

// The whole path of a new character: choose a class, one purchase, reload, and the skill list
// opened by the reloaded record.
TEST_F(SkillsTest, ACharacterWithoutClassChoosesOneAndMovesToTheSkillList) {
    build();
    // Race, cross class and skill transitions are mixed in; only the two whose key begins with
    // "SelectClass" may appear in the list.
    add(transition("SelectRace-HUMAN", "Человек"));
    add(transition("SelectClass-Tech", "Техник"));
    add(transition("SelectClass-Medic", ""));
    add(transition("SelectCrossClass-Guard", "Страж"));
    add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1"));
    publish({{"Inited", ""}, {"Class", "NOTSELECTED"}, {"Experience", "10"}});
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_CLASS_SELECT);
    EXPECT_EQ(header(), "Выбирте ваш класс");
    // Without a title the class name is the key's second part.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Техник", "Medic"}));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
    // A class choice that arrives later joins the list.
    add(transition("SelectClass-Guard", "Страж"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"Техник", "Medic", "Страж"}));

    // Back does nothing here.
    EXPECT_FALSE(skills->BackButton.interactable());
    // Called directly because the disabled button would swallow a tap; the method itself must also
    // refuse.
    skills->Back();
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_CLASS_SELECT);

    StubAnswer applied = answer(200, R"({"success":true})");
    // The delay leaves the first purchase unanswered while the second tap arrives.
    applied.delay = std::chrono::milliseconds(300);
    stub.on("POST", applyPath("SelectClass-Tech"), applied);
    // After a successful purchase the character is loaded again. Class, experience and the
    // remaining 5 on the next screen come from this answer.
    stub.on(
        "GET", "/api/character/12/",
        answer(200,
               characterJson(
                   {{"Inited", ""}, {"Class", "Tech"}, {"Experience", "10"}, {"ProtoExp", "5"}})));
    ASSERT_TRUE(tap("Техник"));
    ASSERT_TRUE(tap("Техник")); // a double tap buys once
    ASSERT_TRUE(pumpUntil([&] { return skills->ModeNowId == Skills::MODE_SKILL_SELECT; }))
        << logs.all();
    // Two taps, one request: the second was ignored while the first was under way.
    EXPECT_EQ(stub.count("POST", applyPath("SelectClass-Tech")), 1u);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));
    EXPECT_EQ(header(),
              "Доступные навыки (свободного опыта 10\nВ этом цикле можно плучить ещё 5 опыта)");
}

// A skill is listed if its key begins with "Get" and names a main class, or begins with "GetCross"
// and names a cross class. Its caption is the title up to the "-", the whole title if there is
// none, or the skill's name from the key if the title is empty.
TEST_F(SkillsTest, TheSkillListShowsTheSkillsOfTheCharactersClassesOfTheirKind) {
    build();
    add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1"));
    // Another level of a skill already listed adds no entry. The Medic key that follows names the
    // same skill, and the caption of the first one stays.
    add(transition("Get-Tech-Hack-2-Adept", "Взлом-Уровень 2"));
    add(transition("Get-Medic-Hack-1-Basic", "Взлом для медика-Уровень 1")); // same skill
    add(transition("Get-Tech-Repair-1-Basic", "")); // no title: the skill's name
    add(transition("Get-Guard-ISec-1-Basic", "Инфобезопасность-Уровень 1")); // a cross class
    add(transition("GetCross-Guard-Shield-1-Basic", "Щит-Уровень 1"));
    add(transition("GetCross-Tech-Artifact-1-Basic", "Артефакты-Уровень 1")); // Tech is main
    add(transition("Get-Medic-Medicine-1-Basic", "Медицина"));                // no "-" in title
    add(transition("SelectClass-Tech", "Техник"));
    add(transition("Lock-Open-7", "Открыть"));
    // Two main classes and one cross class. The "ProtoExp" value is not a number and appears as 0
    // in the header, whereas a missing "Experience" leaves a gap.
    publish({{"Inited", ""},
             {"Class", "Tech"},
             {"Class", "Medic"},
             {"CrossClass", "Guard"},
             {"ProtoExp", "x"}});
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SKILL_SELECT);
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"Взлом", "Repair", "Щит", "Medicine", kAddCross}));
    // Without an "Experience" feature the header leaves the value out.
    EXPECT_EQ(header(),
              "Доступные навыки (свободного опыта \nВ этом цикле можно плучить ещё 0 опыта)");

    // Transitions the list does not claim leave it as it is; a claimed one rebuilds it
    // without rewriting the header.
    const auto before = skills->menu->items;
    // Overwritten by hand, so that a rewritten header would be noticed even if the text came out
    // the same.
    skills->message.setText("header kept");
    add(transition("Lock-Close-7", "Закрыть"));
    // Replaces a class choice already in the store; the skill list does not claim it, so this must
    // not cause a rebuild either.
    store->transitions.set("SelectClass-Tech", transition("SelectClass-Tech", "Техник"));
    add(transition("Get-Guard-Fort-1-Basic", "Фортификация-Уровень 1"));
    // Compares the item pointers and not the captions, so a rebuild into an identical list would
    // fail here.
    EXPECT_EQ(skills->menu->items, before);
    // Medic is one of the main classes, so this one is claimed. The new skill goes before the
    // cross class entry, which stays last.
    add(transition("Get-Medic-Poison-1-Basic", "Яды-Уровень 1"));
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"Взлом", "Repair", "Щит", "Medicine", "Яды", kAddCross}));
    EXPECT_EQ(header(), "header kept");
    EXPECT_FALSE(skills->BackButton.interactable());
}

// The screen must use what the store already holds when it starts, and still subscribe for later
// changes.
TEST_F(SkillsTest, AScreenStartingAfterTheCharacterArrivedShowsItsListAtOnce) {
    build(skillsOn(), [&] {
        add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1",
                       {{"Exp", "Experience", "2", true}}));
        publish(kTech);
    });
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SKILL_SELECT);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));
    // The subscriptions made after that first list still hear what follows.
    add(transition("Get-Tech-Repair-1-Basic", "Ремонт-Уровень 1"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", "Ремонт", kAddCross}));
    ASSERT_TRUE(tap("Взлом"));
    // The level's caption is the title after the "-" followed by the price: "Взлом-Уровень 1" with
    // a price of 2 becomes "Уровень 1(2)".
    EXPECT_EQ(captions(), (std::vector<std::string>{"Уровень 1(2)"}));
}

TEST_F(SkillsTest, TheAddCrossClassItemIsLastEvenWithoutSkills) {
    build();
    publish(kTech);
    EXPECT_EQ(captions(), (std::vector<std::string>{kAddCross}));
}

// A class held as a cross class is shown but disabled. Transitions of the main class choice, such
// as "SelectClass-Medic", stay out of this list.
TEST_F(SkillsTest, CrossClassChoiceDisablesTheClassesHeldAndBackReturns) {
    build();
    add(transition("SelectCrossClass-Guard", "Страж (непрофильный)"));
    add(transition("SelectClass-Medic", "Медик"));
    add(transition("SelectCrossClass-Medic", "Медик (непрофильный)"));
    // Tech is held, so a two-part key for it would be disabled. The empty title makes the caption
    // "Tech", the key's second part.
    add(transition("SelectCrossClass-Tech-Old", "")); // three parts: never disabled
    Features fs = kTech;
    fs.push_back({"CrossClass", "Guard"});
    publish(fs);
    ASSERT_TRUE(tap(kAddCross));
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_CROSSCLASS_SELECT);
    EXPECT_EQ(header(), "Выбирте дополнительный ваш класс");
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"Страж (непрофильный)", "Медик (непрофильный)", "Tech"}));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true}));

    ASSERT_TRUE(tap("Страж (непрофильный)")); // disabled: nothing happens
    // Gives a request sent by mistake time to reach the stub before its absence is checked.
    pumpFor(50);
    EXPECT_TRUE(stub.requests().empty());

    ASSERT_TRUE(skills->BackButton.interactable());
    ASSERT_TRUE(ui->click(skills->BackButton));
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SKILL_SELECT);
    EXPECT_EQ(captions(), (std::vector<std::string>{kAddCross}));
    EXPECT_FALSE(skills->BackButton.interactable());
}

TEST_F(SkillsTest, LevelsAreOrderedWithTheirCostsAndReasons) {
    build();
    techWithHackLevels();
    ASSERT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));
    ASSERT_TRUE(tap("Взлом"));
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_LEVEL_SELECT);
    // The part of the key is kept, not the caption, because levels are matched by key.
    EXPECT_EQ(skills->SkillSelected, "Hack");
    EXPECT_EQ(header(),
              "Выберете уровень навыка (свободного опыта 12\nВ этом цикле можно плучить ещё 4 "
              "опыта ");
    // Level 3 joins its reasons in the order of its conditions: too little experience, missing
    // skills, and the unknown one with its title. Levels 1 and 5 show only that they are taken.
    EXPECT_EQ(captions(), (std::vector<std::string>{
                              "Уровень 1(2) Взят",
                              "Уровень 2(3)",
                              "Уровень 3(4) Недостаточно опыта Нет требуемых навыков "
                              "Неизвестная причина Лицензия",
                              "Уровень 4",
                              "Уровень 5 Взят",
                          }));
    // A level can be bought when its details are loaded and every condition has passed, so level 4
    // is enabled although its price cannot be read.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true, false}));
    EXPECT_TRUE(skills->BackButton.interactable());
    // Everything came from details already held: nothing was fetched.
    EXPECT_TRUE(stub.requests().empty());
}

// The class filter of the skill list holds for levels too: Guard is a cross class here, so its
// "GetCross" level is listed and its "Get" level is not.
TEST_F(SkillsTest, LevelsOfOneSkillFromSeveralClassesAreListedTogether) {
    build();
    add(transition("Get-Tech-Hack-2-Adept", "Взлом-Уровень 2", {{"Exp", "Experience", "3", true}}));
    add(transition("GetCross-Guard-Hack-1-Basic", "Взлом-Уровень 1 (страж)",
                   {{"Exp", "Experience", "1", true}}));
    add(transition("Get-Guard-Hack-3-Expert", "Взлом-Уровень 3", // Guard is not a main class
                   {{"Exp", "Experience", "1", true}}));
    Features fs = kTech;
    fs.push_back({"CrossClass", "Guard"});
    publish(fs);
    ASSERT_TRUE(tap("Взлом"));
    // Sorted by level number across classes. Only the text before the "-" is dropped, so the
    // bracketed remark stays and the price follows it.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Уровень 1 (страж)(1)", "Уровень 2(3)"}));
}

// The second tap of a quick double tap on a skill lands on the level list that replaced it:
// it buys nothing. A tap after a player's pause does.
TEST_F(SkillsTest, TheSecondTapOfADoubleTapDoesNotBuyTheLevelUnderIt) {
    build();
    techWithHackLevels();
    // The stub is ready to accept the purchase, so an unwanted one would be counted instead of
    // being lost in an error.
    stub.on("POST", applyPath("Get-Tech-Hack-2-Adept"), answer(200, R"({"success":true})"));
    stub.on("GET", "/api/character/12/", answer(200, characterJson(kTech)));
    ASSERT_TRUE(tap("Взлом"));
    ASSERT_EQ(skills->ModeNowId, Skills::MODE_LEVEL_SELECT);
    // Looks the button up by hand, because tap() would first wait out the pause this test must
    // avoid.
    std::optional<Button> level;
    for (const auto& item : skills->menu->items)
        if (item->btn && item->btn->caption() == "Уровень 2(3)")
            level = *item->btn;
    ASSERT_TRUE(level.has_value());
    // No scene time has passed since the list changed, so the click is delivered but ignored.
    ASSERT_TRUE(ui->click(*level));
    pumpFor(100);
    EXPECT_EQ(stub.count("POST", applyPath("Get-Tech-Hack-2-Adept")), 0u);
    EXPECT_FALSE(skills->PurchaseInFlight());

    // The same button through tap(), after the pause, buys.
    ASSERT_TRUE(tap("Уровень 2(3)"));
    ASSERT_TRUE(
        pumpUntil([&] { return stub.count("POST", applyPath("Get-Tech-Hack-2-Adept")) == 1u; }));
}

// Covers a purchase from the tap to the next visit: one request, one reload, the return to the
// skill list, and details that must be fetched again because the purchase may have changed them.
TEST_F(SkillsTest, BuyingALevelSendsOneApplyAndFollowsThePublishedCharacter) {
    build();
    techWithHackLevels();
    ASSERT_TRUE(tap("Взлом"));
    // Counted while the level list is open and holds its subscriptions for details.
    const std::size_t listeners = store->transitions.subscriberCount();

    StubAnswer applied = answer(200, R"({"success":true})");
    applied.delay = std::chrono::milliseconds(300);
    stub.on("POST", applyPath("Get-Tech-Hack-2-Adept"), applied);
    Features after = kTech;
    // Level 2 costs 3, and 12 - 3 = 9 remain.
    after[2] = {"Experience", "9"};
    after.push_back({"Skill", "Hack2"});
    stub.on("GET", "/api/character/12/", answer(200, characterJson(after)));
    ASSERT_TRUE(tap("Уровень 2(3)"));
    ASSERT_TRUE(tap("Уровень 2(3)"));
    EXPECT_TRUE(skills->PurchaseInFlight());
    ASSERT_TRUE(pumpUntil([&] { return skills->ModeNowId == Skills::MODE_SKILL_SELECT; }))
        << logs.all();
    EXPECT_EQ(stub.count("POST", applyPath("Get-Tech-Hack-2-Adept")), 1u);
    // The two taps also lead to a single reload of the character.
    EXPECT_EQ(stub.count("GET", "/api/character/12/"), 1u);
    EXPECT_FALSE(skills->PurchaseInFlight());
    EXPECT_EQ(header(),
              "Доступные навыки (свободного опыта 9\nВ этом цикле можно плучить ещё 4 опыта)");
    // The level list's detail subscriptions ended with it.
    EXPECT_LT(store->transitions.subscriberCount(), listeners);

    // The purchase dropped every level's details: the next level list fetches them anew.
    const std::vector<std::string> keys = {"Get-Tech-Hack-1-Basic", "Get-Tech-Hack-2-Adept",
                                           "Get-Tech-Hack-3-Expert", "Get-Tech-Hack-4-Master",
                                           "Get-Tech-Hack-5-Legend"};
    // "Get-Tech-Hack-" has 14 characters, so substr(14, 1) is the level digit. The title "Взлом-1"
    // gives the caption "1", and the failed "Already" adds the taken mark.
    for (const auto& key : keys)
        stub.on("GET", "/api/character/transitions/" + key + "/",
                answer(200, transitionJson(key, "Взлом-" + key.substr(14, 1),
                                           {{"Already", "Skill", "x", false}})
                                .dump()));
    ASSERT_TRUE(tap("Взлом"));
    // Waits for the whole list, since the five answers may arrive one at a time.
    ASSERT_TRUE(pumpUntil([&] {
        return captions() ==
               std::vector<std::string>{"1 Взят", "2 Взят", "3 Взят", "4 Взят", "5 Взят"};
    })) << ::testing::PrintToString(captions());
    for (const auto& key : keys)
        EXPECT_EQ(stub.count("GET", "/api/character/transitions/" + key + "/"), 1u) << key;
}

// A refusal puts the server's text into the store's message and leaves the list as it was. It must
// also end the purchase in flight, or the second tap would be ignored.
TEST_F(SkillsTest, ARefusedPurchaseKeepsTheLevelListAndAllowsAnotherTap) {
    build();
    techWithHackLevels();
    ASSERT_TRUE(tap("Взлом"));
    stub.on("POST", applyPath("Get-Tech-Hack-2-Adept"), answer(400, "Недостаточно опыта"));
    ASSERT_TRUE(tap("Уровень 2(3)"));
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get().has_value(); }));
    EXPECT_EQ(*store->msgText.get(), "Недостаточно опыта");
    EXPECT_FALSE(skills->PurchaseInFlight());
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_LEVEL_SELECT);
    EXPECT_EQ(captions()[1], "Уровень 2(3)");
    // Nothing was bought, so the character is not loaded again.
    EXPECT_EQ(stub.count("GET", "/api/character/12/"), 0u);

    ASSERT_TRUE(tap("Уровень 2(3)"));
    ASSERT_TRUE(stub.waitForRequests(2));
    EXPECT_EQ(stub.count("POST", applyPath("Get-Tech-Hack-2-Adept")), 2u);
}

TEST_F(SkillsTest, DetailsArrivingLaterFillTheLevelsWithOneRequestEach) {
    build();
    // Listed without details: the level list asks the server for them.
    add(transition("Get-Tech-Hack-2-Adept", "Взлом-Уровень 2"));
    add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1"));
    add(transition("Get-Tech-Hack-3-Expert", "Взлом-Уровень 3"));
    publish(kTech);
    // Registers one detail answer with its own delay, so the test decides the order in which the
    // levels fill up.
    auto detail = [&](const std::string& key, const std::string& title, std::vector<Comp> comps,
                      int delayMs) {
        StubAnswer a = answer(200, transitionJson(key, title, comps).dump());
        a.delay = std::chrono::milliseconds(delayMs);
        stub.on("GET", "/api/character/transitions/" + key + "/", a);
    };
    detail("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1", {{"Exp", "Experience", "2", true}}, 100);
    detail("Get-Tech-Hack-2-Adept", "Взлом-Уровень 2", {{"Exp", "Experience", "3", false}}, 400);
    // A failed load: the level stays disabled and shows that its details are missing.
    stub.on("GET", "/api/character/transitions/Get-Tech-Hack-3-Expert/", answer(500, "internal"));

    ASSERT_TRUE(tap("Взлом"));
    // Not loaded yet: the level's text, disabled, no cost and no reason.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Уровень 1", "Уровень 2", "Уровень 3"}));
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));

    // Level 2 has the longest delay, 400 ms, so by the time its price is shown the other answers
    // should be in as well.
    ASSERT_TRUE(pumpUntil([&] { return captions()[1] == "Уровень 2(3) Недостаточно опыта"; }))
        << logs.all();
    EXPECT_EQ(captions(), (std::vector<std::string>{
                              "Уровень 1(2)", "Уровень 2(3) Недостаточно опыта",
                              std::string("Уровень 3 ") + ModeLevelSelect::NotLoadedReason}));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
    // Each arriving answer updates the list; one request per key shows that such an update does
    // not ask again, not even after the failed load.
    for (const char* key :
         {"Get-Tech-Hack-1-Basic", "Get-Tech-Hack-2-Adept", "Get-Tech-Hack-3-Expert"})
        EXPECT_EQ(stub.count("GET", std::string("/api/character/transitions/") + key + "/"), 1u)
            << key;
}

// Level numbers are parsed leniently, "03" as 3 and " 1 " as 1, for sorting and display. The key
// sent back must remain the server's own spelling, because the server knows the transition by it.
TEST_F(SkillsTest, ANonCanonicalKeyIsShownAndBoughtUnderTheServersKey) {
    build();
    add(transition("Get-Tech-Hack-03-Basic", "Взлом-Уровень 3",
                   {{"Exp", "Experience", "2", true}}));
    add(transition("Get-Tech-Hack- 1 -Basic", "Взлом-Уровень 1",
                   {{"Exp", "Experience", "1", true}}));
    publish(kTech);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));
    ASSERT_TRUE(tap("Взлом"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"Уровень 1(1)", "Уровень 3(2)"}));
    EXPECT_TRUE(stub.requests().empty());

    stub.on("POST", applyPath("Get-Tech-Hack-03-Basic"), answer(200, R"({"success":true})"));
    stub.on("GET", "/api/character/12/", answer(200, characterJson(kTech)));
    ASSERT_TRUE(tap("Уровень 3(2)"));
    ASSERT_TRUE(pumpUntil([&] { return skills->ModeNowId == Skills::MODE_SKILL_SELECT; }))
        << logs.all();
    ASSERT_EQ(stub.count("POST", applyPath("Get-Tech-Hack-03-Basic")), 1u);
    // A key put together again from its parsed pieces would have gone here.
    EXPECT_EQ(stub.count("POST", applyPath("Get-Tech-Hack-3-Basic")), 0u);
    // The request body has to carry the same untouched key as the path. No request was made before
    // the purchase, so the first one is the apply.
    EXPECT_EQ(Json::parse(stub.requests().front().body).at("key"), "Get-Tech-Hack-03-Basic");
}

// Two ways out of the level list, the back button and a new character. Going back must return the
// subscriber count to its earlier value, or listeners would pile up with every visit.
TEST_F(SkillsTest, ANewCharacterOrBackLeavesTheLevelList) {
    build();
    techWithHackLevels();
    const std::size_t listeners = store->transitions.subscriberCount();
    ASSERT_TRUE(tap("Взлом"));
    EXPECT_GT(store->transitions.subscriberCount(), listeners);
    ASSERT_TRUE(ui->click(skills->BackButton));
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SKILL_SELECT);
    EXPECT_EQ(store->transitions.subscriberCount(), listeners);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));

    ASSERT_TRUE(tap("Взлом"));
    ASSERT_EQ(skills->ModeNowId, Skills::MODE_LEVEL_SELECT);
    // The features are the same as before, yet the arrival of a new record closes the level list.
    publish(kTech);
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SKILL_SELECT);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Взлом", kAddCross}));
}

// Simple mode ignores classes and transitions: an unselected class does not lead to the class
// choice, and the list holds only features whose name is in the fixed table.
TEST_F(SkillsTest, SimpleModeListsTheSkillsHeldAndFollowsEveryRecord) {
    build(skillsOn(true));
    add(transition("Get-Tech-Hack-1-Basic", "Взлом-Уровень 1"));
    publish({{"Inited", ""},
             {"Class", "NOTSELECTED"},
             {"Ремонт", ""},
             {"Запрос - Архивы", ""}, // one space: not the listed name
             {"Запрос  - Архивы", ""},
             {"Патроны", "5"},
             {"Стойкость", "2"}});
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SIMPLE);
    EXPECT_EQ(header(), "Имеющиеся навыки");
    // "Патроны" is a feature but not in the table, so it is left out. "Стойкость" is listed
    // together with its value.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Ремонт", "Запрос  - Архивы", "Стойкость 2"}));
    EXPECT_FALSE(skills->BackButton.interactable());

    ASSERT_TRUE(tap("Ремонт")); // read-only
    EXPECT_EQ(skills->ModeNowId, Skills::MODE_SIMPLE);
    EXPECT_TRUE(stub.requests().empty());

    // A skill gained after the list was first shown appears with the next record.
    publish({{"Inited", ""}, {"Ремонт", ""}, {"\"Третий глаз\"", ""}, {"Техник", ""}});
    // Rebuilt from the new record alone: names it no longer holds are gone.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Ремонт", "\"Третий глаз\"", "Техник"}));
    EXPECT_EQ(header(), "Имеющиеся навыки");
}

// With the switch off the screen never builds its menu, and a character that would open the class
// choice changes nothing.
TEST_F(SkillsTest, SwitchedOffTheScreenStaysInactive) {
    _Configuration off;
    build(off);
    EXPECT_FALSE(skills->active());
    add(transition("SelectClass-Tech", "Техник"));
    publish({{"Inited", ""}, {"Class", "NOTSELECTED"}});
    EXPECT_EQ(skills->ModeNowId, -1);
    EXPECT_EQ(skills->menu, nullptr);
    EXPECT_FALSE(skills->canvas().visible());
}

// Only the level number counts: classes, skill spelling and the rest of the key do not affect the
// order. A pair that is not two levels compares as equal.
TEST(SkillsItems, TheComparerOrdersLevelItemsOnly) {
    auto level = [](const std::string& key) {
        // The parsed key is used without a check, so the keys passed here must be well formed.
        return std::make_shared<ItemLevel>(*SkillTransitionName::GetParsed(key), key);
    };
    const ItemPtr one = level("Get-A-S-1-x"), two = level("Get-B-S-2-y"),
                  twoToo = level("GetCross-C-S-2-z");
    const ItemPtr other = std::make_shared<ItemAddCrossClass>();
    EXPECT_LT(ItemsComparer(one, two), 0);
    EXPECT_GT(ItemsComparer(two, one), 0);
    // Different classes and key kinds, same number 2.
    EXPECT_EQ(ItemsComparer(two, twoToo), 0);
    EXPECT_EQ(ItemsComparer(one, other), 0);
    EXPECT_EQ(ItemsComparer(other, one), 0);
}

// These names are compared with feature names exactly, so a tidied space would hide a skill:
// "Запрос  - Архивы" has two spaces before the dash. The size is checked first, which keeps the
// indexed lookups below in range.
TEST(SkillsItems, TheSimpleModesNamesKeepTheirIrregularSpacing) {
    const auto& names = ModeSimple::skillsnames;
    ASSERT_EQ(names.size(), 87u);
    EXPECT_EQ(names.front(), "Артефакт");
    EXPECT_EQ(names[11], "Запрос  - Архивы");
    EXPECT_EQ(names[14], "Запрос -Тайны");
    EXPECT_EQ(names[73], "\"Третий глаз\"");
    EXPECT_EQ(names.back(), "Ярость");
}

} // namespace
