// Hacking: the defence level, what may be taken, and the loot applied in one go.

#include "harness.hpp"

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

    // The credits are gone now: the same loot again takes nothing at all.
    Answer again = vector.post("/api/hack/103/hack/", loot);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.j(), json({{"success", false}}));
    EXPECT_EQ(countFeatures(vector.get("/api/character/102/").j(), "Шифровка", "Списки патрулей"),
              1);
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

} // namespace
} // namespace fb::server::test
