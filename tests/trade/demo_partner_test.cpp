// The demo's trading partner on the game itself, with the time given by the test: it waits for
// an offer, offers one item back, and accepts only terms that stood still long enough.

#include "server/demo_partner.hpp"
#include "server/game.hpp"
#include "server/server.hpp"
#include "server/world.hpp"

#include <gtest/gtest.h>

using namespace fb::server;
using namespace std::chrono_literals;

namespace {

// A fresh in-memory game with one open deal between player 102, who starts it, and the partner's
// character 105. Time is passed to poll() as t0 plus an offset, so seconds of waiting cost no real
// time.
class DemoPartnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>(":memory:", parseWorld(demoWorldJson()),
                                      GameOptions{1000, 5, 30});
        DemoPartnerOptions o;
        o.character = 105;
        o.settle = 3s;
        partner = std::make_unique<DemoPartner>(*game, o);
        pk = game->createDeal(102, json{{"initiator", 102}, {"acceptor", 105}})["pk"];
    }
    json deal() { return game->deal(102, pk); }
    // Returns 0 when the character has no feature of that name.
    int resourceOf(int character, const std::string& name) {
        const json c = game->character(character, character);
        for (const auto& f : c.at("features"))
            if (f.at("name") == name)
                return f.at("resource");
        return 0;
    }
    // Counts what the partner gives: in those operations the player, 102, is the buyer.
    int partnerOps() {
        int n = 0;
        // The copy must outlive the loop, because at() returns a reference into it.
        const json d = deal();
        for (const auto& op : d.at("operations"))
            n += op.at("buyer") == 102;
        return n;
    }

    // Declared before partner, so it is destroyed after the object that was built on it.
    std::unique_ptr<Game> game;
    std::unique_ptr<DemoPartner> partner;
    int pk = 0;
    DemoPartner::Clock::time_point t0 = DemoPartner::Clock::now();
};

TEST_F(DemoPartnerTest, WaitsForAnOfferThenOffersBackAndAcceptsSettledTerms) {
    partner->poll(t0);
    // Ten seconds exceed the 3 s settle time, yet a deal without an offer gets neither an item nor
    // an acceptance.
    partner->poll(t0 + 10s);
    EXPECT_EQ(partnerOps(), 0);
    EXPECT_FALSE(deal().at("acceptor_accepted"));

    game->addOperation(102, json{{"deal", pk}, {"buyer", 105}, {"feature", 22}, {"amount", 2}});
    partner->poll(t0 + 11s);
    ASSERT_EQ(partnerOps(), 1);
    // Index 0 is the player's operation, added first; index 1 is the partner's reply.
    const json offered = deal().at("operations")[1];
    EXPECT_EQ(offered.at("resource"), resourceOf(105, "Панацелин"));
    EXPECT_EQ(offered.at("operation"), "Trade");

    partner->poll(t0 + 12s); // sees these terms for the first time
    // 14 - 12 = 2 s, still short of the 3 s.
    partner->poll(t0 + 14s);
    EXPECT_FALSE(deal().at("acceptor_accepted"));
    // The other side changes the terms: the wait starts again.
    game->updateDeal(102, pk, json{{"price", 50}});
    partner->poll(t0 + 15s);
    partner->poll(t0 + 17s);
    EXPECT_FALSE(deal().at("acceptor_accepted"));
    // The new price was first seen at 15 s: at 17 s it is 2 s old, at 18 s exactly 3 s, which is
    // enough.
    partner->poll(t0 + 18s);
    EXPECT_TRUE(deal().at("acceptor_accepted"));
    EXPECT_EQ(partnerOps(), 1);

    game->updateDeal(102, pk, json{{"accept", true}});
    EXPECT_EQ(deal().at("status"), 2);
    partner->poll(t0 + 30s); // a finished deal is left alone
    EXPECT_EQ(deal().at("status"), 2);
}

} // namespace

namespace {

// Only a real gain is an offer: nothing, or terms by which the partner pays on balance, get
// neither its item nor its acceptance.
TEST(DemoPartnerTerms, OffersAndAcceptsOnlyAgainstARealGain) {
    struct Case {
        const char* name;
        int initiator, acceptor; // 105 is the partner
        // A positive price is paid by the initiator, a negative one by the acceptor. With 105 as
        // acceptor, -5 costs the partner 5, so 5 credits leave a gain of 0 and no deal, while 10
        // leave 5 and a deal.
        int price;
        std::vector<json> fromPlayer; // operations the player gives (buyer 105)
        bool deals;                   // the partner offers back and then accepts
    } cases[] = {
        {"nothing at all", 102, 105, 0, {}, false},
        {"an amount of 0 credits", 102, 105, 0, {{{"feature", 10}, {"amount", 0}}}, false},
        {"an amount of 0 parts", 102, 105, 0, {{{"feature", 22}, {"amount", 0}}}, false},
        {"a price the partner pays, as acceptor", 102, 105, -20, {}, false},
        {"a price the partner pays, as initiator", 105, 102, 20, {}, false},
        {"parts, but a higher price the partner pays",
         102,
         105,
         -20,
         {{{"feature", 22}, {"amount", 2}}, {{"feature", 10}, {"amount", 5}}},
         false},
        {"credits", 102, 105, 0, {{{"feature", 10}, {"amount", 5}}}, true},
        {"a price paid to the partner", 105, 102, -15, {}, true},
        {"parts and a price the player pays",
         102,
         105,
         30,
         {{{"feature", 22}, {"amount", 2}}},
         true},
        {"credits that only cover the price the partner pays",
         102,
         105,
         -5,
         {{{"feature", 10}, {"amount", 5}}},
         false},
        {"credits beyond the price the partner pays",
         102,
         105,
         -5,
         {{{"feature", 10}, {"amount", 10}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(":memory:", parseWorld(demoWorldJson()), GameOptions{1000, 5, 30});
        DemoPartnerOptions o;
        o.character = 105;
        o.settle = 3s;
        DemoPartner partner(game, o);
        const int player = c.initiator == 105 ? c.acceptor : c.initiator;
        const int opener = c.initiator;
        const int pk = game.createDeal(
            opener,
            json{{"initiator", c.initiator}, {"acceptor", c.acceptor}, {"price", c.price}})["pk"];
        // Copied by value, since the deal and buyer keys are added and the table is const.
        for (json op : c.fromPlayer) {
            op["deal"] = pk;
            op["buyer"] = 105;
            game.addOperation(player, op);
        }
        const auto t0 = DemoPartner::Clock::now();
        // Polls at 0, 2, ... 12 s. If the reply comes at 0 and the terms are first seen at 2, they
        // are 2 s old at 4 and 4 s old at 6, past the settle time, with polls to spare.
        for (int s = 0; s <= 12; s += 2)
            partner.poll(t0 + std::chrono::seconds(s));
        const json d = game.deal(player, pk);
        int offered = 0;
        for (const auto& op : d.at("operations"))
            offered += op.at("buyer") == player;
        EXPECT_EQ(offered, c.deals ? 1 : 0) << d.dump();
        // The partner's flag depends on which side of the deal it is on.
        const bool accepted =
            c.initiator == 105 ? d.at("initiator_accepted") : d.at("acceptor_accepted");
        EXPECT_EQ(accepted, c.deals) << d.dump();
    }
}

} // namespace
