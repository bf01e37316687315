// Request keys: a change sent again with its key is answered from what was done and done only
// once; a key is the sender's own, names one request, and lives a day; a login needs none.

#include "harness.hpp"

#include "server/features.hpp"
#include "server/request_keys.hpp"
#include "server/schema.hpp"

namespace fb::server::test {
namespace {

class RequestKeysApi : public DemoServer {
protected:
    void SetUp() override {
        DemoServer::SetUp();
        vector = std::make_unique<Api>(as(2)); // character 102
        orma = std::make_unique<Api>(as(3));   // character 103
    }
    std::vector<json> operationsOf(int deal) {
        return vector->get("/api/character/deals/" + std::to_string(deal) + "/")
            .j()
            .at("operations")
            .get<std::vector<json>>();
    }
    std::unique_ptr<Api> vector, orma;
};

// Each change sent twice with one key, as "Повторить" does after a lost answer: the same
// answer both times, and the change done once.
TEST_F(RequestKeysApi, ARepeatedKeyIsAnsweredFromWhatWasDone) {
    vector->setRequestKey("k-open");
    const Answer opened = vector->post("/api/character/deals/",
                                       json{{"initiator", 102}, {"acceptor", 103}, {"price", 0}});
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(vector
                  ->post("/api/character/deals/",
                         json{{"initiator", 102}, {"acceptor", 103}, {"price", 0}})
                  .body,
              opened.body);
    EXPECT_EQ(vector->get("/api/character/deals/").j().size(), 1u);
    const int deal = opened.j().at("pk");
    int op = 0; // the operation the first case adds

    struct Case {
        const char* name;
        std::function<Answer()> send;
        std::function<void()> doneOnce;
    } cases[] = {
        {"a deal operation",
         [&] {
             return vector->post("/api/character/deal-operations/", json{{"deal", deal},
                                                                         {"buyer", 103},
                                                                         {"operation", "Trade"},
                                                                         {"feature", 10},
                                                                         {"amount", 40}});
         },
         [&] { EXPECT_EQ(operationsOf(deal).size(), 1u); }},
        {"a skill level bought",
         [&] {
             return vector->post("/api/character/transitions/Get-Tech-Hack-4-Master/apply/",
                                 json{{"key", "Get-Tech-Hack-4-Master"}});
         },
         [&] {
             const json ch = characterOf(2);
             EXPECT_EQ(numericFeature(ch, "Experience"), 7); // paid once
             EXPECT_EQ(countFeatures(ch, "Skill", "Hack4"), 1);
         }},
        {"an operation removed",
         [&] {
             if (op == 0)
                 op = operationsOf(deal).at(0).at("pk");
             return vector->del("/api/character/deal-operations/" + std::to_string(op) + "/");
         },
         [&] { EXPECT_TRUE(operationsOf(deal).empty()); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vector->setRequestKey("k-" + std::to_string(++n));
        const Answer first = c.send();
        ASSERT_EQ(first.status, 200) << first.body;
        const Answer again = c.send();
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(again.body, first.body);
        c.doneOnce();
    }
    // Without a key a repeat is a new request: the bought level is refused the second time.
    vector->setRequestKey("");
    EXPECT_EQ(vector
                  ->post("/api/character/transitions/Get-Tech-Hack-4-Master/apply/",
                         json{{"key", "Get-Tech-Hack-4-Master"}})
                  .status,
              400);
}

TEST_F(RequestKeysApi, AKeyNamesOneRequestOfOnePlayer) {
    const json open{{"initiator", 102}, {"acceptor", 103}, {"price", 5}};
    vector->setRequestKey("shared");
    ASSERT_EQ(vector->post("/api/character/deals/", open).status, 200);
    // Another request under the same key is refused and does nothing.
    const Answer other = vector->post("/api/character/deals/",
                                      json{{"initiator", 102}, {"acceptor", 104}, {"price", 5}});
    EXPECT_EQ(other.status, 422);
    EXPECT_NE(other.body.find("уже использован для другого запроса"), std::string::npos)
        << other.body;
    const Answer otherPath = vector->put("/api/character/deals/1/", json{{"price", 9}});
    EXPECT_EQ(otherPath.status, 422) << otherPath.body;
    EXPECT_EQ(vector->get("/api/character/deals/").j().size(), 1u);
    EXPECT_EQ(vector->get("/api/character/deals/1/").j().at("price"), 5);

    // Another player's key of the same text is that player's own.
    orma->setRequestKey("shared");
    const Answer theirs = orma->post("/api/character/deals/",
                                     json{{"initiator", 103}, {"acceptor", 102}, {"price", 1}});
    ASSERT_EQ(theirs.status, 200) << theirs.body;
    EXPECT_EQ(vector->get("/api/character/deals/").j().size(), 2u);

    // A key no client would send is refused before anything is done.
    vector->setRequestKey(std::string(200, 'a'));
    EXPECT_EQ(vector->post("/api/character/deals/", open).status, 400);
    EXPECT_EQ(vector->get("/api/character/deals/").j().size(), 2u);
}

TEST_F(RequestKeysApi, ARefusedChangeKeepsNoAnswerAndALoginNeedsNoKey) {
    // Refused: nothing done, so nothing kept; the same request later is done for real.
    vector->setRequestKey("refused-then-done");
    const json take{
        {"deal", 99}, {"buyer", 103}, {"operation", "Trade"}, {"feature", 10}, {"amount", 1}};
    EXPECT_NE(vector->post("/api/character/deal-operations/", take).status, 200);
    EXPECT_NE(vector->post("/api/character/deal-operations/", take).status, 422);

    // Two logins under one key are two sessions, both good.
    Api a(*server), b(*server);
    a.setRequestKey("same-login");
    b.setRequestKey("same-login");
    ASSERT_EQ(a.login(2, "2222").status, 200);
    ASSERT_EQ(b.login(2, "2222").status, 200);
    EXPECT_NE(a.cookie(), b.cookie());
    EXPECT_EQ(a.get("/api/character/102/").status, 200);
    EXPECT_EQ(b.get("/api/character/102/").status, 200);
}

// The key store itself, on a clock of the test's own.
TEST(RequestKeys, AKeyLivesADay) {
    Store store(":memory:", parseWorld(demoWorldJson()));
    Features features(store);
    prepareStore(store, features, 1);
    RequestKeys keys(store);
    const auto request = RequestKeys::of(2, "POST", "/api/character/deals/", "{}", "k");
    ASSERT_TRUE(request);
    const std::int64_t t0 = 1'000'000'000'000;
    const std::int64_t day = RequestKeys::kLifetimeMicros;
    EXPECT_FALSE(keys.answered(*request, t0));
    keys.keep(*request, json{{"pk", 1}}, t0);
    EXPECT_EQ(keys.answered(*request, t0 + day - 1), (json{{"pk", 1}}));
    EXPECT_FALSE(keys.answered(*request, t0 + day + 1));           // a new request after its day
    EXPECT_FALSE(RequestKeys::of(2, "POST", "/api/x/", "{}", "")); // no key: not kept

    // A later change drops the keys whose day is over.
    const auto later = RequestKeys::of(2, "POST", "/api/character/deals/", "{}", "k2");
    keys.keep(*later, json::object(), t0 + 2 * day);
    EXPECT_EQ(store.db.scalar("SELECT COUNT(*) FROM request_keys"), 1);
}

} // namespace
} // namespace fb::server::test
