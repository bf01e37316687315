// Hacking: the defence level, what may be taken, and the loot applied in one go.

#include "harness.hpp"

#include <chrono>
#include <map>
#include <thread>

namespace fb::server::test {
namespace {

TEST_F(DemoServer, HackerInspectsAndTakesTradableFeaturesOfAContact) {
    Api vector = as(2); // Hacker 3; Орма (103) defends at 2
    Answer level = vector.get("/api/hack/103/");
    ASSERT_EQ(level.status, 200);
    EXPECT_EQ(level.j(), json({{"pk", 103}, {"defensive_hack_level", 2}}));

    json seen = vector.get("/api/hack/103/inspect/").j();
    std::set<std::string> names;
    for (const auto& f : seen)
        names.insert(f.at("name"));
    EXPECT_EQ(names, (std::set<std::string>{"Credits", "Шифровка", "Панацелин", "File"}));

    json cipher, credits;
    for (const auto& f : seen) {
        if (f.at("name") == "Шифровка")
            cipher = f;
        if (f.at("name") == "Credits")
            credits = f;
    }
    // The loot as the hacking screen sends it, compact.
    json loot = json::array({
        {{"buyer", 102},
         {"operation", "Copy"},
         {"feature", cipher.at("pk")},
         {"resource", cipher.at("resource")}},
        {{"buyer", 102}, {"operation", "Trade"}, {"feature", 10}, {"amount", 300}},
    });
    Answer a = vector.post("/api/hack/103/hack/", loot);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.j(), json({{"success", true}}));
    json v = vector.get("/api/character/102/").j();
    json o = characterOf(3);
    EXPECT_EQ(countFeatures(v, "Шифровка", "Списки патрулей"), 1);
    EXPECT_EQ(countFeatures(o, "Шифровка", "Списки патрулей"), 1); // copied: still there
    EXPECT_EQ(numericFeature(v, "Credits"), 800);
    EXPECT_EQ(numericFeature(o, "Credits"), 0);

    // The loot of one inspection is taken once: the same loot again is refused.
    Answer again = vector.post("/api/hack/103/hack/", loot);
    EXPECT_EQ(again.status, 403) << again.body;
    EXPECT_EQ(countFeatures(vector.get("/api/character/102/").j(), "Шифровка", "Списки патрулей"),
              1);
    // A new inspection opens a new hack; the credits are gone now, so that loot takes nothing.
    ASSERT_EQ(vector.get("/api/hack/103/inspect/").status, 200);
    EXPECT_EQ(vector.post("/api/hack/103/hack/", loot).j(), json({{"success", false}}));
    EXPECT_EQ(vector.post("/api/hack/103/hack/", json::array()).j(), json({{"success", true}}));
}

TEST_F(DemoServer, HackingIsRefusedWithoutSkillContactOrTarget) {
    struct Case {
        int player;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {5, "/api/hack/103/inspect/", 403}, // Дарр: no hacker level against defence 2
        {1, "/api/hack/103/inspect/", 403}, // Ива: not a contact
        {2, "/api/hack/101/inspect/", 403}, // Вектор: Ива is not among its contacts
        {2, "/api/hack/102/", 400},         // oneself
        {2, "/api/hack/999/", 404},         {2, "/api/hack/999/inspect/", 404},
    };
    for (const auto& c : cases) {
        Answer a = as(c.player).get(c.path);
        EXPECT_EQ(a.status, c.status) << c.player << " " << c.path << ": " << a.body;
    }
    Api darr = as(5);
    EXPECT_EQ(
        darr.post("/api/hack/103/hack/", json::array({{{"feature", 10}, {"amount", 1}}})).status,
        403);
    Api vector = as(2);
    ASSERT_EQ(vector.get("/api/hack/103/inspect/").status, 200);
    json skill = featureNamed(characterOf(3), "Skill");
    EXPECT_EQ(vector
                  .post("/api/hack/103/hack/",
                        json::array({{{"buyer", 102}, {"resource", skill.at("resource")}}}))
                  .status,
              400); // skills cannot be taken
    EXPECT_EQ(vector
                  .post("/api/hack/103/hack/",
                        json::array({{{"buyer", 104}, {"feature", 10}, {"amount", 1}}}))
                  .status,
              400); // the loot goes to the hacker only
    EXPECT_EQ(numericFeature(characterOf(3), "Credits"), 300);
}

// The demo world with a second hacker and a strong target: Орма (103) gets the skill and
// level 1, Дарр (105) a defence of 5; a character without defence defends at 1, and the loot
// of an inspection stays open for one second.
Config hackWorld() {
    json w = json::parse(demoWorldJson());
    w["game"]["hack_seconds"] = 1;
    w["game"]["hack_defence_default"] = 1;
    for (auto& p : w["players"]) {
        auto& fs = p["character"]["features"];
        if (p["pk"] == 3) {
            fs.push_back({{"type", "Skill"}, {"value", "Hack1"}});
            fs.push_back({{"type", "Hacker"}, {"value", "1"}});
        }
        if (p["pk"] == 5)
            fs.push_back({{"type", "HackDefence"}, {"value", "5"}});
    }
    Config c = DemoServer::config();
    c.worldJson = w.dump();
    return c;
}

// The loot the hacking screen sends for the first n features an inspection showed.
json lootOf(const json& seen, int hacker, std::size_t n) {
    json loot = json::array();
    for (std::size_t i = 0; i < n && i < seen.size(); ++i) {
        const json& f = seen[i];
        if (f.at("name") == "Credits")
            loot.push_back({{"buyer", hacker},
                            {"operation", "Trade"},
                            {"feature", f.at("type")},
                            {"amount", std::stoi(f.at("value").get<std::string>())}});
        else
            loot.push_back({{"buyer", hacker},
                            {"operation", "Copy"},
                            {"feature", f.at("pk")},
                            {"resource", f.at("resource")}});
    }
    return loot;
}

TEST(ServerHacks, TheRulesOfAHackInOrder) {
    Server server(hackWorld());
    server.start();
    std::map<int, Api> as;
    for (int player : {2, 3, 6}) {
        as.emplace(player, Api(server));
        ASSERT_EQ(as.at(player).login(player, std::string(4, char('0' + player))).status, 200);
    }
    enum Step { Level, Inspect, Take };
    struct Case {
        const char* what;
        int player;
        Step step;
        int target;
        std::size_t pieces; // Take: how many of the last inspection's features
        int waitMs;         // before the request
        int status;
        std::string answer; // a part of the answer
    };
    const Case cases[] = {
        {"defence of its own", 2, Level, 103, 0, 0, 200, "\"defensive_hack_level\":2"},
        {"defence by default", 2, Level, 104, 0, 0, 200, "\"defensive_hack_level\":1"},
        {"no skill", 6, Inspect, 105, 0, 0, 403, "нет навыка взлома"},
        {"no skill, no loot", 6, Take, 105, 1, 0, 403, "нет навыка взлома"},
        {"level below the defence", 2, Inspect, 105, 0, 0, 403, "недостаточно навыка"},
        {"not reachable: no contact", 2, Inspect, 101, 0, 0, 403, "контакт"},
        {"not reachable: no one", 2, Inspect, 999, 0, 0, 404, ""},
        {"not reachable: oneself", 2, Take, 102, 0, 0, 400, ""},
        {"loot before any inspection", 2, Take, 103, 1, 0, 403, "Сначала взломайте"},
        {"inspection opens the hack", 2, Inspect, 103, 0, 0, 200, "Шифровка"},
        {"the hack is of one target", 2, Take, 104, 1, 0, 403, "Сначала взломайте"},
        {"lead 1 over defence 2: two pieces", 2, Take, 103, 3, 0, 400, "не больше 2"},
        {"two pieces taken", 2, Take, 103, 2, 0, 200, "true"},
        {"taken once", 2, Take, 103, 1, 0, 403, "Сначала взломайте"},
        {"Вектор opens a hack of Сэль", 2, Inspect, 104, 0, 0, 200, "Панацелин"},
        {"wrong hacker", 3, Take, 104, 1, 0, 403, "Сначала взломайте"},
        {"expired hack", 2, Take, 104, 1, 1100, 403, "Время взлома истекло"},
        {"expired hack is closed", 2, Take, 104, 1, 0, 403, "Сначала взломайте"},
        {"level 1 against the default 1: one piece", 3, Inspect, 104, 0, 0, 200, ""},
        {"one piece too many", 3, Take, 104, 2, 0, 400, "не больше 1"},
        {"one piece", 3, Take, 104, 1, 0, 200, "true"},
    };
    std::map<int, json> seen; // target: what the latest inspection of it showed
    for (const auto& c : cases) {
        Api& api = as.at(c.player);
        if (c.waitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        const std::string path = "/api/hack/" + std::to_string(c.target) + "/";
        const int hacker = 100 + c.player;
        Answer a = c.step == Level     ? api.get(path)
                   : c.step == Inspect ? api.get(path + "inspect/")
                                       : api.post(path + "hack/", lootOf(seen[c.target], hacker,
                                                                        c.pieces));
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_NE(a.body.find(c.answer), std::string::npos) << c.what << ": " << a.body;
        if (c.step == Inspect && a.status == 200)
            seen[c.target] = a.j();
    }
    // Only the two successful takes moved anything: Орма lost her credits to Вектор, Сэль
    // one piece to Орма.
    EXPECT_EQ(numericFeature(as.at(2).get("/api/character/102/").j(), "Credits"), 800);
}

// The level a lock's hack needs is a condition like any other: listed with its verdict and
// enforced by the server whatever the phone skipped.
TEST_F(DemoServer, ALockHackNeedsTheLocksLevel) {
    Api vector = as(2); // Hacker 3
    json strong = vector.get("/api/character/transitions/Lock-Hack-15/").j();
    bool listed = false;
    for (const auto& c : strong.at("components"))
        if (c.at("title") == "Уровень взлома 9") {
            listed = true;
            EXPECT_FALSE(c.at("condition_passed").get<bool>());
        }
    EXPECT_TRUE(listed) << strong.dump();
    Answer refused = vector.post("/api/character/transitions/Lock-Hack-15/apply/", json::object());
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("Уровень взлома 9"), std::string::npos) << refused.body;
    EXPECT_EQ(countFeatures(vector.get("/api/character/102/").j(), "Key", "15"), 0);

    Answer won = vector.post("/api/character/transitions/Lock-Hack-12/apply/", json::object());
    ASSERT_EQ(won.status, 200) << won.body;
    EXPECT_EQ(countFeatures(vector.get("/api/character/102/").j(), "Key", "12"), 1);
}

} // namespace
} // namespace fb::server::test
