// Deals: only the parties touch them, every change of terms clears both acceptances, and the
// execution moves everything or nothing, also when both parties accept at the same moment.

#include "harness.hpp"

#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fb::server::test {
namespace {

// Checks the deal endpoints over HTTP with three logged-in players, mostly by comparing character
// sheets before and after. A test usually opens a deal, adds operations, lets both sides accept
// and then reads the deal's status: 0 open, 1 failed, 2 accepted. Operations come before
// acceptances, because a change of terms clears those already given. Expected sums rest on the
// demo world's starting credits: 500 for character 102, 1000 for 105 and 300 for 103. The restart
// test works without this fixture, because it needs two servers in turn on one database file.
class Deals : public DemoServer {
protected:
    void SetUp() override {
        // The base fixture goes first, because the logins below need the server it sets up.
        DemoServer::SetUp();
        vector = std::make_unique<Api>(as(2)); // character 102
        darr = std::make_unique<Api>(as(5));   // character 105
        orma = std::make_unique<Api>(as(3));   // character 103
    }
    // Returns the new deal as the server sent it. The check is an EXPECT because gtest's ASSERT
    // macros work only in functions returning void, so after a failure the body is still parsed.
    json open(Api& api, int initiator, int acceptor, int price) {
        Answer a =
            api.post("/api/character/deals/",
                     json{{"initiator", initiator}, {"acceptor", acceptor}, {"price", price}});
        EXPECT_EQ(a.status, 200) << a.body;
        return a.j();
    }
    // Hands back the whole answer and checks nothing, since the tests also send operations that
    // must be refused.
    Answer addOp(Api& api, const json& op) {
        return api.post("/api/character/deal-operations/", op);
    }
    json deal(Api& api, int pk) {
        return api.get("/api/character/deals/" + std::to_string(pk) + "/").j();
    }
    // Accepts whatever terms the deal has now, as no last_modified is sent. Status 200 means only
    // that the acceptance was taken: a deal that fails on execution also answers 200, with status
    // 1 in its body.
    Answer accept(Api& api, int pk) {
        return api.put("/api/character/deals/" + std::to_string(pk) + "/", json{{"accept", true}});
    }
    json me(Api& api, int character) {
        return api.get("/api/character/" + std::to_string(character) + "/").j();
    }
    // Finds the number by which an operation names a single item. The first feature with the name
    // wins, and an empty value matches whatever value it has. If there is no match, the test is
    // marked as failed and 0 is returned, so the caller runs on.
    int resourceOf(const json& ch, const std::string& name, const std::string& value = {}) {
        for (const auto& f : ch.at("features"))
            if (f.at("name") == name && (value.empty() || f.at("value") == value))
                return f.at("resource");
        ADD_FAILURE() << "no feature " << name;
        return 0;
    }

    std::unique_ptr<Api> vector, darr, orma;
};

TEST_F(Deals, AnAcceptedDealMovesItemsCopiesDocumentsAndPaysThePrice) {
    json v = me(*vector, 102);
    json d = open(*vector, 102, 105, 30); // Вектор pays 30 on top
    EXPECT_EQ(d.at("status"), 0);
    EXPECT_FALSE(d.at("initiator_accepted"));
    int pk = d.at("pk");
    std::string stamp = d.at("last_modified");
    // Requires each change, an acceptance included, to move last_modified strictly forward, and
    // keeps the new stamp for the next call. Stamps are compared as text, so their format must
    // sort in time order.
    auto newer = [&](const json& now) {
        std::string s = now.at("last_modified");
        EXPECT_GT(s, stamp);
        stamp = s;
    };

    // Compact bodies as the app writes them: zeros are left out.
    ASSERT_EQ(addOp(*vector, {{"deal", pk},
                              {"buyer", 105},
                              {"operation", "Trade"},
                              {"resource", resourceOf(v, "Key", "7")}})
                  .status,
              200);
    // The answer to an added operation describes that operation, so the deal is read again for its
    // new stamp.
    newer(deal(*vector, pk));
    Answer copy = addOp(
        *vector,
        {{"deal", pk}, {"buyer", 105}, {"operation", "Copy"}, {"resource", resourceOf(v, "File")}});
    ASSERT_EQ(copy.status, 200) << copy.body;
    EXPECT_EQ(copy.j().at("type"), 0); // Copy
    EXPECT_EQ(copy.j().at("operation"), "Copy");
    // An amount is offered by feature number and quantity, without a resource. Вектор holds 4
    // parts and offers 3.
    ASSERT_EQ(
        addOp(
            *vector,
            {{"deal", pk}, {"buyer", 105}, {"operation", "Trade"}, {"feature", 22}, {"amount", 3}})
            .status,
        200);
    // Дарр gives 100 credits as an operation of its own.
    ASSERT_EQ(addOp(*darr, {{"deal", pk},
                            {"buyer", 102},
                            {"operation", "Trade"},
                            {"feature", 10},
                            {"amount", 100}})
                  .status,
              200);
    newer(deal(*darr, pk));
    // Дарр holds no record of Вектор's items: the deal names each as Вектор's sheet does (and
    // goes on naming it once it has changed hands); an amount needs no name.
    const auto names = [](const json& read) {
        // An operation without a name becomes a JSON null instead of being skipped, so position i
        // in the result is still operation i of the deal.
        std::vector<json> out;
        for (const auto& op : read.at("operations"))
            out.push_back(op.contains("name") ? op.at("name") : json());
        return out;
    };
    // In the order the operations were added: the key, the file, then the two amounts, spare parts
    // and credits.
    const std::vector<json> named{"Key", "File", nullptr, nullptr};
    EXPECT_EQ(names(deal(*darr, pk)), named);
    EXPECT_EQ(copy.j().at("name"), "File");

    ASSERT_EQ(accept(*vector, pk).status, 200);
    json half = deal(*darr, pk);
    EXPECT_TRUE(half.at("initiator_accepted"));
    EXPECT_FALSE(half.at("acceptor_accepted"));
    newer(half);
    // A change of terms clears both acceptances.
    Answer price = darr->put("/api/character/deals/" + std::to_string(pk) + "/",
                             json{{"price", 40}, {"accept", false}});
    ASSERT_EQ(price.status, 200);
    EXPECT_EQ(price.j().at("price"), 40);
    EXPECT_FALSE(price.j().at("initiator_accepted"));
    newer(price.j());

    // Вектор's earlier acceptance is void after the price change, so both must accept again. This
    // time the initiator comes second, and his answer already carries the executed deal.
    ASSERT_EQ(accept(*darr, pk).status, 200);
    Answer done = accept(*vector, pk);
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(done.j().at("status"), 2); // Accepted
    newer(done.j());
    EXPECT_EQ(names(deal(*darr, pk)), named);

    json v2 = me(*vector, 102), d2 = me(*darr, 105);
    EXPECT_EQ(countFeatures(v2, "Key", "7"), 0);
    EXPECT_EQ(countFeatures(d2, "Key", "7"), 1);
    EXPECT_EQ(countFeatures(v2, "File"), 1); // copied, not moved
    // The copy must carry the same value as the original, not just the same name.
    EXPECT_EQ(countFeatures(d2, "File", featureNamed(v2, "File").at("value")), 1);
    // Of 4 parts 3 were given, leaving 1; Дарр's 10 became 13.
    EXPECT_EQ(numericFeature(v2, "Запчасти"), 1);
    EXPECT_EQ(numericFeature(d2, "Запчасти"), 13);
    // The price that counts is the changed one, 40 and not 30: Вектор ends at 560 and Дарр at 940,
    // together still 1500.
    EXPECT_EQ(numericFeature(v2, "Credits"), 500 - 40 + 100);
    EXPECT_EQ(numericFeature(d2, "Credits"), 1000 + 40 - 100);

    // Closed: nothing changes any more.
    EXPECT_EQ(accept(*darr, pk).status, 400);
    EXPECT_EQ(addOp(*vector, {{"deal", pk}, {"buyer", 105}, {"feature", 10}, {"amount", 1}}).status,
              400);
}

// An accept names the terms the player saw: terms changed since are not accepted, while the
// other side's acceptance in between changes no terms.
TEST_F(Deals, AnAcceptOfTermsThatChangedSinceIsRefused) {
    const int pk = open(*vector, 102, 103, -10).at("pk");
    const std::string path = "/api/character/deals/" + std::to_string(pk) + "/";
    auto acceptSeen = [&](Api& api, const json& seen) {
        return api.put(path, json{{"accept", true}, {"last_modified", seen.at("last_modified")}});
    };
    const json ormaSaw = deal(*orma, pk); // Орма pays 10 credits
    // Вектор raises the demand to all of Орма's 300 credits and accepts in the same request. Hers
    // would be the last acceptance needed, so if her outdated one were taken, the deal would
    // execute and leave her with 0.
    ASSERT_EQ(vector->put(path, json{{"price", -300}, {"accept", true}}).status, 200);
    Answer stale = acceptSeen(*orma, ormaSaw);
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(stale.body, "Условия сделки изменились");
    EXPECT_EQ(deal(*orma, pk).at("status"), 0);
    EXPECT_EQ(numericFeature(me(*orma, 103), "Credits"), 300);
    // A stamp that is no time at all is refused like an outdated one, not treated as if none had
    // been sent.
    EXPECT_EQ(acceptSeen(*orma, json{{"last_modified", "yesterday"}}).status, 400);

    // Seen again, the terms were withdrawn to -10; both read them, Вектор accepts first.
    ASSERT_EQ(vector->put(path, json{{"price", -10}}).status, 200);
    const json both = deal(*orma, pk);
    ASSERT_EQ(acceptSeen(*vector, both).status, 200);
    // Вектор's acceptance has moved last_modified on, so Орма's stamp is now older than the
    // deal's. A plain test for equality would refuse her, although the terms she read still stand.
    Answer done = acceptSeen(*orma, both);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.j().at("status"), 2);
    EXPECT_EQ(numericFeature(me(*orma, 103), "Credits"), 290);
}

TEST_F(Deals, ANegativePriceIsPaidByTheAcceptor) {
    int pk = open(*vector, 102, 105, -25).at("pk");
    ASSERT_EQ(accept(*vector, pk).status, 200);
    ASSERT_EQ(accept(*darr, pk).j().at("status"), 2);
    // The price is taken from the initiator and given to the acceptor, sign included: 500 - (-25)
    // = 525 and 1000 + (-25) = 975.
    EXPECT_EQ(numericFeature(me(*vector, 102), "Credits"), 525);
    EXPECT_EQ(numericFeature(me(*darr, 105), "Credits"), 975);
}

TEST_F(Deals, ADealWhoseGiverNoLongerHoldsAnItemFailsAndMovesNothing) {
    json v = me(*vector, 102);
    // The same key goes into two open deals. Offering an item does not reserve it, so whether the
    // giver still holds it is settled only on execution.
    int key = resourceOf(v, "Key", "7");
    int first = open(*vector, 102, 105, 0).at("pk");
    int second = open(*vector, 102, 103, 0).at("pk");
    for (int pk : {first, second})
        ASSERT_EQ(addOp(*vector, {{"deal", pk},
                                  {"buyer", pk == first ? 105 : 103},
                                  {"operation", "Trade"},
                                  {"resource", key}})
                      .status,
                  200);
    // The second deal also pays credits to Вектор; they must not move when it fails.
    ASSERT_EQ(
        addOp(*orma, {{"deal", second}, {"buyer", 102}, {"feature", 10}, {"amount", 50}}).status,
        200);
    accept(*vector, first);
    ASSERT_EQ(accept(*darr, first).j().at("status"), 2);
    accept(*vector, second);
    Answer failed = accept(*orma, second);
    ASSERT_EQ(failed.status, 200);
    // The request itself succeeded, hence the 200; the deal's own status tells that it failed.
    EXPECT_EQ(failed.j().at("status"), 1); // Failed
    // Орма could have paid her 50 credits, so 300 instead of 250 shows that the missing key
    // stopped the whole deal and not just its own operation.
    EXPECT_EQ(numericFeature(me(*orma, 103), "Credits"), 300);
    EXPECT_EQ(numericFeature(me(*vector, 102), "Credits"), 500);
    EXPECT_EQ(countFeatures(me(*orma, 103), "Key"), 0);
    EXPECT_EQ(countFeatures(me(*darr, 105), "Key", "7"), 1);
}

TEST_F(Deals, OnlyThePartiesMayReadOrChangeADeal) {
    json v = me(*vector, 102);
    int pk = open(*vector, 102, 105, 0).at("pk");
    std::string path = "/api/character/deals/" + std::to_string(pk) + "/";
    // This operation is the target of the edit and removal cases below. It must survive their
    // refusals, because its owner edits and removes it at the end.
    Answer op = addOp(*vector, {{"deal", pk}, {"buyer", 105}, {"feature", 10}, {"amount", 5}});
    ASSERT_EQ(op.status, 200);
    std::string opPath = "/api/character/deal-operations/" + op.j().at("pk").dump() + "/";

    // One request with the status it must get. The calls run in table order against the same deal,
    // and the text names the case when it fails.
    struct Case {
        const char* what;
        std::function<Answer()> call;
        int status;
    };
    const Case cases[] = {
        {"open a deal for another character",
         [&] {
             return orma->post("/api/character/deals/",
                               json{{"initiator", 102}, {"acceptor", 105}});
         },
         403},
        {"open a deal with oneself",
         [&] {
             return vector->post("/api/character/deals/",
                                 json{{"initiator", 102}, {"acceptor", 102}});
         },
         400},
        {"open a deal with nobody",
         [&] {
             return vector->post("/api/character/deals/",
                                 json{{"initiator", 102}, {"acceptor", 999}});
         },
         404},
        {"third party reads", [&] { return orma->get(path); }, 403},
        {"third party accepts",
         [&] {
             return orma->put(path, json{{"accept", true}});
         },
         403},
        {"third party adds",
         [&] {
             return addOp(*orma, {{"deal", pk}, {"buyer", 102}, {"feature", 10}, {"amount", 1}});
         },
         403},
        {"third party edits an operation",
         [&] {
             return orma->put(opPath, json{{"amount", 1}});
         },
         403},
        {"receiver removes the giver's operation", [&] { return darr->del(opPath); }, 403},
        {"receiver edits the giver's operation",
         [&] {
             return darr->put(opPath, json{{"amount", 500}});
         },
         403},
        {"offer what the other side holds",
         [&] {
             // The giver is the party that is not the buyer. With Вектор himself as buyer, this
             // would offer Дарр's credits, which only Дарр may do.
             return addOp(*vector, {{"deal", pk}, {"buyer", 102}, {"feature", 10}, {"amount", 1}});
         },
         400},
        {"offer an item one does not hold",
         [&] {
             // Дарр is the giver here, but the resource number was taken from Вектор's sheet.
             return addOp(*darr,
                          {{"deal", pk}, {"buyer", 102}, {"resource", resourceOf(v, "Key", "7")}});
         },
         400},
        {"offer a non-tradable feature",
         [&] {
             return addOp(*vector,
                          {{"deal", pk}, {"buyer", 105}, {"resource", resourceOf(v, "Skill")}});
         },
         400},
        {"offer a negative amount",
         [&] {
             return addOp(*vector, {{"deal", pk}, {"buyer", 105}, {"feature", 10}, {"amount", -5}});
         },
         400},
        {"offer the same item twice",
         [&] {
             // This first offer puts the key into the deal, where it stays; only the answer to the
             // second one is checked.
             addOp(*vector,
                   {{"deal", pk}, {"buyer", 105}, {"resource", resourceOf(v, "Key", "7")}});
             return addOp(*vector,
                          {{"deal", pk}, {"buyer", 105}, {"resource", resourceOf(v, "Key", "7")}});
         },
         400},
    };
    for (const auto& c : cases) {
        Answer a = c.call();
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        // A refusal must also come with some text, not just a status code.
        EXPECT_FALSE(a.body.empty()) << c.what;
    }
    // Deals of others are not listed.
    EXPECT_TRUE(orma->get("/api/character/deals/").j().empty());
    EXPECT_EQ(darr->get("/api/character/deals/").j().size(), 1u);

    // The giver edits and removes its own operation; each clears the acceptances.
    ASSERT_EQ(accept(*darr, pk).status, 200);
    Answer edited = vector->put(opPath, json{{"amount", 7}});
    ASSERT_EQ(edited.status, 200);
    EXPECT_EQ(edited.j().at("amount"), 7);
    EXPECT_FALSE(deal(*vector, pk).at("acceptor_accepted"));
    // The removal carries the operation as its body here and none in the other calls; the server
    // must take both forms.
    ASSERT_EQ(vector->del(opPath, op.j().dump()).status, 200);
    json after = deal(*vector, pk);
    // The key offered in the last table case is still in the deal, so the list is not empty and
    // the removed operation has to be looked for by its pk.
    for (const auto& o : after.at("operations"))
        EXPECT_NE(o.at("pk"), op.j().at("pk"));
    EXPECT_EQ(vector->del(opPath).status, 404);
}

// What a pending deal offers must still be there, the same feature and still tradable, when the
// deal executes; a feature that took over the offered one's key never moves.
TEST_F(Deals, AnOfferedItemReplacedUnderItsKeyFailsTheDealAndTheQuestPaysOnce) {
    const auto apply = [&](const std::string& key) {
        return darr->post("/api/character/transitions/" + key + "/apply/", json{{"key", key}});
    };
    ASSERT_EQ(apply("GetQuestItem-1").status, 200);
    json before = me(*darr, 105);
    json amulet = featureNamed(before, "Амулет");
    ASSERT_FALSE(amulet.is_null());
    // Noted before the quest pays, so the last check can tell one reward of 100 from two.
    const int credits = numericFeature(before, "Credits");

    int pk = open(*darr, 105, 102, 0).at("pk");
    ASSERT_EQ(addOp(*darr, {{"deal", pk},
                            {"buyer", 102},
                            {"feature", amulet.at("pk")},
                            {"resource", amulet.at("resource")}})
                  .status,
              200);
    // The quest takes the amulet and hands out "QuestDone" while the deal waits.
    ASSERT_EQ(apply("Quest-1").status, 200);
    json done = featureNamed(me(*darr, 105), "QuestDone");
    ASSERT_FALSE(done.is_null());
    // Had the new feature received either of the amulet's numbers, the waiting operation could
    // point at "QuestDone" and the deal would hand over the quest's mark.
    EXPECT_NE(done.at("pk"), amulet.at("pk"));
    EXPECT_NE(done.at("resource"), amulet.at("resource"));

    ASSERT_EQ(accept(*darr, pk).status, 200);
    ASSERT_EQ(accept(*vector, pk).status, 200);
    // Both acceptances were answered with 200, so the failure shows only in the deal's status.
    EXPECT_EQ(deal(*vector, pk).at("status"), 1); // failed
    EXPECT_EQ(countFeatures(me(*vector, 102), "QuestDone"), 0);
    json after = me(*darr, 105);
    EXPECT_EQ(countFeatures(after, "QuestDone", "1"), 1);
    // The quest cannot be done again: no second amulet, no second reward.
    EXPECT_EQ(apply("GetQuestItem-1").status, 400);
    EXPECT_EQ(apply("Quest-1").status, 400);
    EXPECT_EQ(numericFeature(me(*darr, 105), "Credits"), credits + 100);
}

// The game master may change the world between restarts while a deal waits: a feature type that
// is no longer tradable does not move.
TEST(DealsAcrossRestarts, AnItemWhoseTypeStoppedBeingTradableDoesNotMove) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("fb-deal-restart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Config c = DemoServer::config();
    // The database is a file, so the deal and the amulet outlive the first server. A leftover file
    // of the same name is removed before it starts.
    c.dbPath = (dir / "game.sqlite").string();
    std::filesystem::remove(c.dbPath);
    int pk = 0, amuletPk = 0;
    {
        // The block ends this server's life before the second one opens the same database file.
        Server server(c);
        server.start();
        Api darr(server);
        ASSERT_EQ(darr.login(5, "5555").status, 200);
        ASSERT_EQ(darr.post("/api/character/transitions/GetQuestItem-1/apply/",
                            json{{"key", "GetQuestItem-1"}})
                      .status,
                  200);
        json amulet = featureNamed(darr.get("/api/character/105/").j(), "Амулет");
        amuletPk = amulet.at("pk");
        pk = darr.post("/api/character/deals/",
                       json{{"initiator", 105}, {"acceptor", 102}, {"price", 0}})
                 .j()
                 .at("pk");
        ASSERT_EQ(
            darr.post("/api/character/deal-operations/", json{{"deal", pk},
                                                              {"buyer", 102},
                                                              {"feature", amuletPk},
                                                              {"resource", amulet.at("resource")}})
                .status,
            200);
    }
    std::string world = demoWorldJson();
    // Edits the world as text: finds the type's name, then the first tradable flag after it. This
    // relies on the name standing before its flag and on the exact spacing; the assertions stop
    // the test if either text is not found.
    const auto at = world.find("\"name\": \"Амулет\"");
    ASSERT_NE(at, std::string::npos);
    const auto flag = world.find("\"tradable\": true", at);
    ASSERT_NE(flag, std::string::npos);
    world.replace(flag, std::string("\"tradable\": true").size(), "\"tradable\": false");
    c.worldJson = world;
    {
        Server server(c);
        server.start();
        Api darr(server), vector(server);
        ASSERT_EQ(darr.login(5, "5555").status, 200);
        ASSERT_EQ(vector.login(2, "2222").status, 200);
        const std::string path = "/api/character/deals/" + std::to_string(pk) + "/";
        ASSERT_EQ(darr.put(path, json{{"accept", true}}).status, 200);
        ASSERT_EQ(vector.put(path, json{{"accept", true}}).status, 200);
        // Both players could accept; it is the execution that found the type no longer tradable.
        // The amulet then stays with Дарр.
        EXPECT_EQ(vector.get(path).j().at("status"), 1);
        EXPECT_EQ(countFeatures(darr.get("/api/character/105/").j(), "Амулет"), 1);
        EXPECT_EQ(countFeatures(vector.get("/api/character/102/").j(), "Амулет"), 0);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Deals, PartiesAcceptingAtTheSameMomentExecuteTheDealOnce) {
    // Each round: Вектор gives one spare part, Дарр pays 10 credits. Both accept in parallel.
    constexpr int kRounds = 25;
    // All 25 deals are opened before the first acceptance. Each offers one part, 25 in total
    // against the 4 Вектор holds, which works because an open offer reserves nothing.
    std::vector<int> pks;
    for (int i = 0; i < kRounds; ++i) {
        int pk = open(*vector, 102, 105, 0).at("pk");
        ASSERT_EQ(
            addOp(*vector, {{"deal", pk}, {"buyer", 105}, {"feature", 22}, {"amount", 1}}).status,
            200);
        ASSERT_EQ(
            addOp(*darr, {{"deal", pk}, {"buyer", 102}, {"feature", 10}, {"amount", 10}}).status,
            200);
        pks.push_back(pk);
    }
    // Both threads may add to this count, so it is atomic; it is checked after they have been
    // joined.
    std::atomic<int> errors{0};
    for (int pk : pks) {
        // Neither thread sends its acceptance until both have arrived here, which makes the two
        // requests as close to simultaneous as possible.
        std::barrier sync(2);
        auto side = [&](Api& api) {
            sync.arrive_and_wait();
            Answer a = accept(api, pk);
            // Both 200 and 400 are proper answers; any other status, such as a 500 from clashing
            // transactions, counts as an error.
            if (a.status != 200 && a.status != 400)
                ++errors;
        };
        // Each thread uses its own player's connection. std::thread copies its arguments, so
        // std::ref is needed to pass the Api objects themselves.
        std::thread t1(side, std::ref(*vector)), t2(side, std::ref(*darr));
        t1.join();
        t2.join();
    }
    EXPECT_EQ(errors, 0);
    int accepted = 0;
    for (int pk : pks)
        accepted += deal(*vector, pk).at("status") == 2;
    json v = me(*vector, 102), d = me(*darr, 105);
    // Vector had 4 parts: four deals can go through, the rest fail for want of parts.
    EXPECT_EQ(accepted, 4);
    // Nothing may be lost or doubled on the way: 4 + 10 parts stay 14, and 500 + 1000 credits stay
    // 1500. With four deals done, Вектор holds 540.
    EXPECT_EQ(numericFeature(v, "Запчасти") + numericFeature(d, "Запчасти"), 14);
    EXPECT_EQ(numericFeature(v, "Запчасти"), 0);
    EXPECT_EQ(numericFeature(v, "Credits"), 500 + 10 * accepted);
    EXPECT_EQ(numericFeature(v, "Credits") + numericFeature(d, "Credits"), 1500);
}

} // namespace
} // namespace fb::server::test
