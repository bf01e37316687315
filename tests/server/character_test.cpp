// Features, kills and transitions: conditions evaluated for the caller, effects applied whole.

#include "harness.hpp"

namespace fb::server::test {
namespace {

TEST_F(DemoServer, FeatureTypesListEveryTypeWithItsFlags) {
    json types = as(1).get("/api/character/feature-types/").j();
    ASSERT_TRUE(types.is_array());
    // Stays null when no type is named "Credits", so the assertion after the loop ends the test
    // before at() is called on a null value.
    json credits;
    for (const auto& t : types)
        if (t.at("name") == "Credits")
            credits = t;
    ASSERT_FALSE(credits.is_null());
    EXPECT_EQ(credits.at("pk"), 10); // the trade list reads credits under this key
    EXPECT_TRUE(credits.at("integer"));
    EXPECT_TRUE(credits.at("non_negative"));
    EXPECT_TRUE(credits.at("tradable"));
    for (const char* k : {"pk", "name", "tradable", "replicable", "expects_value", "integer",
                          "non_negative", "unique", "unique_with_value", "editable"})
        EXPECT_TRUE(types.at(0).contains(k)) << k;
}

// Resource numbers identify single features on a sheet, so they are looked up by type name instead
// of being written into the test. Player 2 plays character 102 and player 3 plays 103.
TEST_F(DemoServer, SetFeatureChangesOnlyOwnEditableFeatures) {
    Api vector = as(2);
    json ch = vector.get("/api/character/102/").j();
    int fileRes = featureNamed(ch, "File").at("resource");
    int creditsRes = featureNamed(ch, "Credits").at("resource");
    json other = characterOf(3);
    // This number is used below with two paths: on its owner's sheet the caller is refused with
    // 403, on the caller's own sheet it is not found and gives 404.
    int othersFile = featureNamed(other, "File").at("resource");

    // The value mixes quotes, a line break and Cyrillic text, so the test also shows that all of
    // them survive the request, the storage and the next read unchanged.
    Answer ok =
        vector.post("/api/character/102/set_feature/",
                    json{{"resource", fileRes}, {"value", "{\"Author\":102}\nНовый текст"}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.j(), json({{"resource", fileRes}, {"value", "{\"Author\":102}\nНовый текст"}}));
    EXPECT_EQ(featureNamed(vector.get("/api/character/102/").j(), "File").at("value"),
              "{\"Author\":102}\nНовый текст");

    struct Case {
        std::string path;
        json body;
        int status;
    };
    // In order: an own feature that players may not edit, another character's sheet, a resource
    // that is not on the caller's sheet, a body without a value, and a value that is a number
    // instead of a string.
    const Case refused[] = {
        {"/api/character/102/set_feature/", {{"resource", creditsRes}, {"value", "99999"}}, 403},
        {"/api/character/103/set_feature/", {{"resource", othersFile}, {"value", "x"}}, 403},
        {"/api/character/102/set_feature/", {{"resource", othersFile}, {"value", "x"}}, 404},
        {"/api/character/102/set_feature/", {{"resource", fileRes}}, 400},
        {"/api/character/102/set_feature/", {{"resource", fileRes}, {"value", 5}}, 400},
    };
    for (const auto& c : refused) {
        Answer a = vector.post(c.path, c.body);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        EXPECT_FALSE(a.body.empty());
    }
    // The refused 99999 must have left no trace: the amount is still the 500 of the demo world.
    EXPECT_EQ(numericFeature(vector.get("/api/character/102/").j(), "Credits"), 500);
}

// A contact is written once, into the empty slot "Create-Contact" makes, the way the app adds
// one; a filled contact is the game's, like keys and amounts.
TEST_F(DemoServer, SetFeatureFillsOnlyAnEmptyContactSlotOnce) {
    Api garm = as(6); // Contact 105
    // Reads the sheet from the server on each call, so every use sees the state after the latest
    // request. The order of the sheet matters: the filled contact is expected first and the new
    // slot second.
    auto contacts = [&] {
        std::vector<json> out;
        // The sheet needs a name here. at("features") returns a reference into it, and looping
        // over a reference into a temporary would read freed memory.
        const json sheet = garm.get("/api/character/106/").j();
        for (const auto& f : sheet.at("features"))
            if (f.at("name") == "Contact")
                out.push_back(f);
        return out;
    };
    const std::string path = "/api/character/106/set_feature/";
    const int filled = contacts().at(0).at("resource");
    EXPECT_EQ(garm.post(path, json{{"resource", filled}, {"value", "101"}}).status, 403);

    ASSERT_EQ(garm.post("/api/character/transitions/Create-Contact/apply/", json::object()).status,
              200);
    // Stops the test if no slot was added, because the lines below read index 1.
    ASSERT_EQ(contacts().size(), 2u);
    const int empty = contacts().at(1).at("resource");
    EXPECT_EQ(contacts().at(1).at("value"), "EMPTY");
    // None of these three values may use up the slot: a name instead of a number, the caller's own
    // number 106, and 999, for which the kill test expects no character. The slot is still empty
    // afterwards, so 101 is accepted.
    EXPECT_EQ(garm.post(path, json{{"resource", empty}, {"value", "Орма"}}).status, 400);
    EXPECT_EQ(garm.post(path, json{{"resource", empty}, {"value", "106"}}).status, 400);
    EXPECT_EQ(garm.post(path, json{{"resource", empty}, {"value", "999"}}).status, 400);
    Answer set = garm.post(path, json{{"resource", empty}, {"value", "101"}});
    EXPECT_EQ(set.status, 200) << set.body;
    // 102 is another character's number, so the status depends on the slot being filled and not on
    // the value. It is the same 403 the first contact gave.
    EXPECT_EQ(garm.post(path, json{{"resource", empty}, {"value", "102"}}).status, 403);
    const auto after = contacts();
    EXPECT_EQ(after.at(0).at("value"), "105");
    EXPECT_EQ(after.at(1).at("value"), "101");
}

TEST_F(DemoServer, KillIsAllowedOnlyToCharactersTheWorldGrantsIt) {
    Api orma = as(3); // may kill
    Api vector = as(2);
    // Runs before the permitted kill, while the target is the same one Орма may kill next, so only
    // the caller makes the difference between 403 and 200.
    EXPECT_EQ(vector.post("/api/character/101/kill/", std::string("{}")).status, 403);
    Answer a = orma.post("/api/character/101/kill/", std::string("{}"));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.j(), json({{"success", true}}));
    json victim = characterOf(1);
    EXPECT_EQ(victim.at("current_status"), "Dead");
    // New statuses are added at the end of the history, so the last entry has to agree with the
    // current status.
    EXPECT_EQ(victim.at("status_history").back().at("status"), "Dead");
    // Both calls come from a character who may kill, so they get past the permission and reach the
    // checks on the target: 404 for an unknown number, 400 for the caller's own 103.
    EXPECT_EQ(orma.post("/api/character/999/kill/", std::string("{}")).status, 404);
    EXPECT_EQ(orma.post("/api/character/103/kill/", std::string("{}")).status, 400);
}

TEST_F(DemoServer, TransitionConditionsAreEvaluatedForTheCaller) {
    Api ana = as(1), vector = as(2);
    json list = ana.get("/api/character/transitions/").j();
    ASSERT_TRUE(list.is_array());
    std::set<std::string> keys;
    for (const auto& t : list)
        keys.insert(t.at("key"));
    // One or more keys from each family of transitions. The list may hold others too, so adding
    // transitions to the world does not break this.
    for (const char* k :
         {"Init", "SelectRace-NOTSELECTED", "Lock-Open-7", "Lock-Hack-7", "Scan-Artifact-2-L1",
          "Quest-1", "GetQuestItem-1", "Create-File", "Create-Contact", "Use-panacelin", "Virt-3",
          "Trans-5-Repair", "Get-Tech-Hack-4-Master", "GetCross-Medic-Medicine-1-Basic"})
        EXPECT_TRUE(keys.count(k)) << k;

    // The same lock: Вектор holds key 7, Ива does not.
    json forAna = ana.get("/api/character/transitions/Lock-Open-7/").j();
    json forVector = vector.get("/api/character/transitions/Lock-Open-7/").j();
    // Guards the at(0) calls below and shows that the key is the sole condition of this lock.
    ASSERT_EQ(forAna.at("components").size(), 1u);
    const json& c = forAna.at("components").at(0);
    EXPECT_EQ(c.at("type"), "PRE_CONDITION");
    EXPECT_EQ(c.at("feature_type_name"), "Key");
    EXPECT_EQ(c.at("feature_value"), "7");
    EXPECT_FALSE(c.at("condition_passed"));
    EXPECT_TRUE(forVector.at("components").at(0).at("condition_passed"));
    EXPECT_EQ(vector.get("/api/character/transitions/Lock-Hack-7/").j().at("title"), "1");

    Answer refused =
        ana.post("/api/character/transitions/Lock-Open-7/apply/", json{{"key", "Lock-Open-7"}});
    EXPECT_EQ(refused.status, 400);
    // The text must name the condition that failed, so a refused player learns what is lacking.
    EXPECT_NE(refused.body.find("не выполнены условия: Ключ от шлюза 7"), std::string::npos);
    EXPECT_EQ(
        vector.post("/api/character/transitions/Lock-Open-7/apply/", json{{"key", "Lock-Open-7"}})
            .status,
        200);
    // An unknown key is 404 for reading and applying alike, which keeps it distinct from the 400
    // of a transition that exists but whose conditions fail.
    EXPECT_EQ(ana.get("/api/character/transitions/No-Such-Key/").status, 404);
    EXPECT_EQ(
        ana.post("/api/character/transitions/No-Such-Key/apply/", json{{"key", "No-Such-Key"}})
            .status,
        404);
}

TEST_F(DemoServer, InitThenRaceThenClassBuildsANewCharacter) {
    Api ana = as(1);
    json before = ana.get("/api/character/transitions/").j();
    std::string listStamp;
    for (const auto& t : before)
        if (t.at("key") == "Init")
            listStamp = t.at("last_modified");

    auto apply = [&](const std::string& key) {
        return ana.post("/api/character/transitions/" + key + "/apply/", json{{"key", key}});
    };
    ASSERT_EQ(apply("Init").status, 200);
    json ch = ana.get("/api/character/101/").j();
    // Init puts placeholders on the sheet: race and class exist from here on with the value
    // NOTSELECTED, and the Select transitions below replace that value.
    EXPECT_EQ(countFeatures(ch, "Inited"), 1);
    EXPECT_EQ(featureNamed(ch, "Race").at("value"), "NOTSELECTED");
    EXPECT_EQ(featureNamed(ch, "Class").at("value"), "NOTSELECTED");
    EXPECT_EQ(numericFeature(ch, "Experience"), 10);
    EXPECT_EQ(numericFeature(ch, "Credits"), 50); // kept
    EXPECT_EQ(apply("Init").status, 400);         // once only

    // After the character changed, the list is newer, so the app's merge takes it.
    for (const auto& t : ana.get("/api/character/transitions/").j()) {
        if (t.at("key") != "Init")
            continue;
        // The stamps are compared as text. That follows time only while they share one fixed-width
        // format with the largest unit first.
        EXPECT_GT(t.at("last_modified").get<std::string>(), listStamp);
        // The list has to agree with apply: the condition shown as failed here matches the 400
        // that the second Init got.
        EXPECT_FALSE(t.at("components").at(0).at("condition_passed"));
    }

    ASSERT_EQ(apply("SelectRace-XENO").status, 200);
    EXPECT_EQ(apply("SelectRace-HUMAN").status, 400); // the race is chosen
    ASSERT_EQ(apply("SelectClass-Medic").status, 200);
    ch = ana.get("/api/character/101/").j();
    EXPECT_EQ(featureNamed(ch, "Race").at("value"), "XENO");
    // A count of one shows that the choice replaced the placeholder and was not added beside it.
    EXPECT_EQ(countFeatures(ch, "Class"), 1);
    EXPECT_EQ(featureNamed(ch, "Class").at("value"), "Medic");

    // A level the race may not take: the reason is the failing "Race" component.
    ASSERT_EQ(apply("Get-Medic-Medicine-1-Basic").status, 200);
    json lvl2 = ana.get("/api/character/transitions/Get-Medic-Medicine-2-Adept/").j();
    // One comparison covers both directions: a component titled "Race" must fail, and every other
    // one must pass. With level 1 taken just before, the race is all that stands in the way of
    // level 2.
    for (const auto& c : lvl2.at("components"))
        EXPECT_EQ(c.at("condition_passed").get<bool>(), c.at("title") != "Race") << c.dump();
}

TEST_F(DemoServer, SkillLevelCostsExperienceAndSetsTheHackerLevel) {
    Api vector = as(2);
    json t = vector.get("/api/character/transitions/Get-Tech-Hack-4-Master/").j();
    // The checks inside the loop run only if a component titled "Exp" turns up, so without this
    // flag a missing cost would pass unnoticed.
    bool sawExp = false;
    for (const auto& c : t.at("components")) {
        EXPECT_TRUE(c.at("condition_passed")) << c.dump();
        if (c.at("title") == "Exp") {
            sawExp = true;
            EXPECT_EQ(c.at("feature_type_name"), "Experience");
            EXPECT_EQ(c.at("feature_value"), "5");
        }
    }
    EXPECT_TRUE(sawExp);
    ASSERT_EQ(vector
                  .post("/api/character/transitions/Get-Tech-Hack-4-Master/apply/",
                        json{{"key", "Get-Tech-Hack-4-Master"}})
                  .status,
              200);
    json ch = vector.get("/api/character/102/").j();
    // 7 is what remains after the 5 points named by the "Exp" component.
    EXPECT_EQ(numericFeature(ch, "Experience"), 7);
    EXPECT_EQ(numericFeature(ch, "Hacker"), 4);
    EXPECT_EQ(countFeatures(ch, "Skill", "Hack4"), 1);
    // After the level is taken, "Already" is the one component that may fail. "Exp" still passes,
    // since the 7 points left cover the 5 asked for.
    json again = vector.get("/api/character/transitions/Get-Tech-Hack-4-Master/").j();
    for (const auto& c : again.at("components")) {
        EXPECT_EQ(c.at("condition_passed").get<bool>(), c.at("title") != "Already") << c.dump();
    }
}

// The panacelin heals: one wound closes whatever the hit points were, and the dose is used up.
TEST_F(DemoServer, PanacelinRaisesPhysicalHitPointsAndIsUsedUp) {
    Api orma = as(3);
    const json before = orma.get("/api/character/103/").j();
    // The results below count from these starting values: 4 + 1 = 5 hit points and 1 - 1 = 0
    // doses. If the demo world changes, the test stops here and not at a puzzling later line.
    ASSERT_EQ(numericFeature(before, "php"), 4);
    ASSERT_EQ(countFeatures(before, "Панацелин"), 1);
    auto use = [&] {
        return orma.post("/api/character/transitions/Use-panacelin/apply/",
                         json{{"key", "Use-panacelin"}});
    };
    ASSERT_EQ(use().status, 200);
    const json after = orma.get("/api/character/103/").j();
    EXPECT_EQ(numericFeature(after, "php"), 5);
    EXPECT_EQ(countFeatures(after, "Панацелин"), 0);
    EXPECT_EQ(use().status, 400); // none left
    // The refused second use must not heal, so the hit points stay at 5.
    EXPECT_EQ(numericFeature(orma.get("/api/character/103/").j(), "php"), 5);
}

// A tiny world whose transitions break the rules on purpose: effects must apply whole or not at
// all, and numbers of non-negative types never go below zero.
const char* kRulesWorld = R"({
  "game": {"credits": "Credits", "hack_level": "Credits", "defence_level": "Credits",
           "contact": "Contact"},
  "feature_types": [
    {"pk": 1, "name": "Credits", "integer": true, "non_negative": true, "unique": true},
    {"pk": 2, "name": "Debt", "integer": true, "unique": true},
    {"pk": 3, "name": "Badge", "unique_with_value": true},
    {"pk": 4, "name": "Rank", "unique": true},
    {"pk": 5, "name": "Contact"}
  ],
  "players": [{"pk": 1, "pin": "1111", "character": {"pk": 11, "name": "A",
    "features": [{"type": "Credits", "value": "5"}, {"type": "Rank", "value": "low"}]}}],
  "transitions": [
    {"key": "Overspend", "effects": [{"do": "add", "feature": "Badge", "value": "x"},
                                     {"do": "inc", "feature": "Credits", "amount": -6}]},
    {"key": "Borrow", "effects": [{"do": "inc", "feature": "Debt", "amount": -6}]},
    {"key": "RemoveMissing", "effects": [{"do": "inc", "feature": "Credits", "amount": 1},
                                         {"do": "remove", "feature": "Badge", "value": "y"}]},
    {"key": "Badge", "effects": [{"do": "add", "feature": "Badge", "value": "x"}]},
    {"key": "Promote", "effects": [{"do": "add", "feature": "Rank", "value": "high"}]},
    {"key": "Rich", "components": [{"title": "Rich", "feature": "Credits", "check": "min",
                                    "value": "5"}]},
    {"key": "Poor", "components": [{"title": "Poor", "feature": "Credits", "check": "max",
                                    "value": "4"}]}
  ]
})";

TEST(ServerTransitions, EffectsApplyWholeOrNotAtAll) {
    // Takes the demo server's settings and swaps only the world, so this test runs its own server
    // and does not use the fixture's.
    Config c = DemoServer::config();
    c.worldJson = kRulesWorld;
    Server server(c);
    server.start();
    Api api(server);
    ASSERT_EQ(api.login(1, "1111").status, 200);
    auto apply = [&](const std::string& key) {
        return api.post("/api/character/transitions/" + key + "/apply/", json{{"key", key}});
    };
    auto me = [&] { return api.get("/api/character/11/").j(); };

    struct Case {
        const char* key;
        int status;
        // Totals on the sheet after the step, not changes made by it.
        int credits, debt, badges;
        const char* rank;
    };
    // The rows run in order on one character, so each builds on the state the row above left; that
    // is why Debt stays at -6 after "Borrow". "Overspend" adds a badge first and then fails on 5 -
    // 6 = -1, so the badge must go too. "RemoveMissing" raises credits to 6, finds no badge "y" to
    // remove, and must return to 5.
    const Case cases[] = {
        {"Overspend", 400, 5, 0, 0, "low"},     // would go below 0: nothing applied
        {"RemoveMissing", 400, 5, 0, 0, "low"}, // the increment before it is rolled back
        {"Borrow", 200, 5, -6, 0, "low"},       // a signed type may go negative
        {"Badge", 200, 5, -6, 1, "low"},
        {"Badge", 200, 5, -6, 1, "low"},    // unique with value: no second badge
        {"Promote", 200, 5, -6, 1, "high"}, // unique: the value is replaced
    };
    for (const auto& k : cases) {
        Answer a = apply(k.key);
        EXPECT_EQ(a.status, k.status) << k.key << ": " << a.body;
        json ch = me();
        EXPECT_EQ(numericFeature(ch, "Credits"), k.credits) << k.key;
        // The character starts without a Debt feature, which the first rows expect to read as 0.
        // The decrement of "Borrow" counts from there: 0 - 6 = -6.
        EXPECT_EQ(numericFeature(ch, "Debt"), k.debt) << k.key;
        EXPECT_EQ(countFeatures(ch, "Badge"), k.badges) << k.key;
        EXPECT_EQ(countFeatures(ch, "Rank"), 1) << k.key;
        EXPECT_EQ(featureNamed(ch, "Rank").at("value"), k.rank) << k.key;
    }
    // Credits are still 5. A minimum of 5 is met by exactly 5, while a maximum of 4 is not.
    EXPECT_EQ(apply("Rich").status, 200);
    EXPECT_EQ(apply("Poor").status, 400);
}

} // namespace
} // namespace fb::server::test
