// A player's own sheet is kept between reads: after every kind of change, each kept sheet must
// read as the sheet built afresh.

#include "server/game.hpp"
#include "server/server.hpp"
#include "server/world.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

} // namespace
} // namespace fb::server::test
