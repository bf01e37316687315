// A player's own sheet is kept between reads: after every kind of change, each kept sheet must
// read as the sheet built afresh.

#include "server/game.hpp"
#include "server/server.hpp"
#include "server/world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace fb::server::test {
namespace {

int resourceOf(Game& g, int character, const std::string& type) {
    const json sheet = g.character(character, character);
    for (const auto& f : sheet.at("features"))
        if (f.at("name") == type)
            return f.at("resource").get<int>();
    return 0;
}

TEST(OwnSheets, EveryKindOfChangeShowsInTheNextReadOfEachSheetItTouches) {
    GameOptions o;
    o.pinHashIterations = 1;
    Game g(":memory:", parseWorld(demoWorldJson()), o);
    const int characters[] = {101, 102, 103, 104, 105, 106};
    const auto deal = [&](int from, int to, const json& operation) {
        const int pk = g.createDeal(from, json{{"initiator", from}, {"acceptor", to}, {"price", 0}})
                           .at("pk")
                           .get<int>();
        json op = operation;
        op["deal"] = pk;
        op["buyer"] = to;
        op["operation"] = "Trade";
        g.addOperation(from, op);
        g.updateDeal(from, pk, json{{"accept", true}});
        g.updateDeal(to, pk, json{{"accept", true}});
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a transition adds and sets features", [&] { g.applyTransition(101, "Init", json::object()); }},
        {"a deal moves credits",
         [&] { deal(102, 101, json{{"feature", 10}, {"amount", 7}, {"resource", 0}}); }},
        {"a deal hands an item over",
         [&] { deal(102, 105, json{{"resource", resourceOf(g, 102, "Key")}, {"amount", 1}}); }},
        {"a player writes a document", [&] {
             g.setFeature(102, 102, json{{"resource", resourceOf(g, 102, "File")}, {"value", "новый текст"}});
         }},
        {"a kill changes the status and its history", [&] { g.kill(103, 104); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::map<int, std::string> before;
        for (int c : characters)
            before[c] = g.characterText(c, c); // kept from here
        ASSERT_NO_THROW(step.change());
        int changed = 0;
        for (int c : characters) {
            const std::string fresh = g.character(c, c).dump();
            EXPECT_EQ(g.characterText(c, c), fresh) << c;
            changed += fresh != before[c];
        }
        EXPECT_GT(changed, 0) << "the step changed no sheet";
    }
}

// The transitions list holds every transition of the world, in the world's order, with what the
// world says of each and the verdicts the single transition gives for the same character.
TEST(TransitionsList, HoldsTheWorldsTransitionsWithTheVerdictsEachOneGives) {
    GameOptions o;
    o.pinHashIterations = 1;
    const World world = parseWorld(demoWorldJson());
    Game g(":memory:", world, o);
    g.applyTransition(101, "Init", json::object()); // verdicts that differ between characters
    for (int c : {101, 102, 103, 106}) {
        SCOPED_TRACE(c);
        const std::string text = g.transitions(c);
        const json list = json::parse(text);
        EXPECT_EQ(text, list.dump()); // as the server wrote it from JSON before
        ASSERT_EQ(list.size(), world.transitions.size());
        int passed = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& t = world.transitions[i];
            const json& r = list[i];
            SCOPED_TRACE(t.key);
            EXPECT_EQ(r.at("key"), t.key);
            EXPECT_EQ(r.at("title"), t.title);
            EXPECT_EQ(r.at("description"), t.description);
            const json one = g.transition(c, t.key);
            EXPECT_EQ(r.at("last_modified"), one.at("last_modified"));
            ASSERT_EQ(r.at("components").size(), t.components.size());
            for (std::size_t k = 0; k < t.components.size(); ++k) {
                const auto& w = t.components[k];
                const json& rc = r.at("components")[k];
                EXPECT_EQ(rc, json({{"title", w.title},
                                    {"type", w.type},
                                    {"feature_type", w.featureType},
                                    {"feature_type_name", w.featureTypeName},
                                    {"feature_value", w.value},
                                    {"any_value", w.anyValue},
                                    {"condition_passed",
                                     one.at("components")[k].at("condition_passed")}}));
                passed += rc.at("condition_passed").get<bool>();
            }
            EXPECT_EQ(r.size(), 5u);
        }
        EXPECT_GT(passed, 0);
    }
}

// A game put back to a copy of its store must answer as a game opened afresh on that copy,
// whatever the script before it left in memory: a kept sheet, an open hack, a lockout.
TEST(RestoredStore, AnswersAsAFreshGameOnTheSameCopy) {
    const std::string dir = std::filesystem::temp_directory_path() /
                            ("fb-restore-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/copy.sqlite", run = dir + "/run.sqlite",
                      fresh = dir + "/fresh.sqlite";
    World world = parseWorld(demoWorldJson());
    for (auto& p : world.players) {
        p.pin = "1234";
        p.pinHash.clear();
        p.pinSalt.clear();
        p.pinIterations = 0;
    }
    GameOptions o;
    o.pinHashIterations = 1;
    o.maxPinFailures = 3;
    o.pinLockoutSeconds = 600;
    { Game seed(copy, world, o); }
    std::filesystem::copy_file(copy, run);
    std::filesystem::copy_file(copy, fresh);

    Game g(run, world, o);
    // Left behind: Орма's sheet kept without her credits, Вектор's hack of her open, player 1
    // locked out after three wrong PINs.
    const std::string ormaBefore = g.characterText(103, 103);
    g.hackInspect(102, 103);
    const json credits = json::array({{{"buyer", 102}, {"operation", "Trade"}, {"feature", 10},
                                       {"amount", 300}}});
    ASSERT_EQ(g.hack(102, 103, credits), json({{"success", true}}));
    g.hackInspect(102, 103);
    ASSERT_NE(g.characterText(103, 103), ormaBefore);
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(g.login(json{{"pk", 1}, {"password", "0000"}}), ApiError);

    g.restoreStore(copy);
    Game f(fresh, world, o);
    const auto outcome = [](const std::function<json()>& call) -> std::string {
        try {
            return call().dump();
        } catch (const ApiError& e) {
            return std::to_string(e.status) + " " + e.what();
        }
    };
    for (Game* game : {&f, &g}) {
        SCOPED_TRACE(game == &g ? "restored" : "fresh");
        EXPECT_EQ(game->characterText(103, 103), ormaBefore);
        EXPECT_EQ(outcome([&] { return game->hack(102, 103, credits); }).substr(0, 3), "403");
        EXPECT_NO_THROW(game->login(json{{"pk", 1}, {"password", "1234"}}));
        EXPECT_EQ(game->everyFeature().size(), f.everyFeature().size());
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace fb::server::test
