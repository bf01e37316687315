// Hostile input: malformed JSON, wrong field types and unknown keys get a clear 4xx, never a
// 500 or a crash.

#include "harness.hpp"

namespace fb::server::test {
namespace {

// Each body is sent by a logged-in player, and the PUT cases aim at a deal that exists, so a 400
// there is about the body and not a missing deal. In the reader message checked near the end, byte
// 10 counts from 1: in {"a": tru} it is the closing brace, where "true" breaks off.
TEST_F(DemoServer, MalformedBodiesAndWrongFieldTypesAre400WithAMessage) {
    Api vector = as(2);
    // If the deal cannot be opened, at("pk") throws and the test ends before any case runs.
    int deal = vector
                   .post("/api/character/deals/",
                         json{{"initiator", 102}, {"acceptor", 105}, {"price", 0}})
                   .j()
                   .at("pk");
    std::string dealPath = "/api/character/deals/" + std::to_string(deal) + "/";
    struct Case {
        const char* method;
        std::string path;
        std::string body;
    };
    // The cases cover broken or empty text, valid JSON of the wrong shape, missing fields, wrong
    // types, and values that do not fit. 4294967298 is 2^32 + 2: cut to 32 bits it would become
    // player 2, whose PIN is given, and the login would succeed. 1e3 is a whole number but is
    // written as a floating-point one. 99999999999 is above 2147483647, the 32-bit maximum.
    // "Other" is well formed but disagrees with the key in its path.
    const Case cases[] = {
        {"POST", "/api/login/", "{"},
        {"POST", "/api/login/", ""},
        {"POST", "/api/login/", "[1,2]"},
        {"POST", "/api/login/", R"({"pk":"2","password":"2222"})"},
        {"POST", "/api/login/", R"({"pk":2,"password":2222})"},
        {"POST", "/api/login/", R"({"pk":4294967298,"password":"2222"})"},
        {"POST", "/api/login/", R"({"password":"2222"})"},
        {"POST", "/api/character/102/set_feature/", R"({"resource":1.5,"value":"x"})"},
        {"POST", "/api/character/102/kill/", "not json"},
        {"POST", "/api/character/transitions/Init/apply/", R"({"key":"Other"})"},
        {"POST", "/api/character/transitions/Init/apply/", "\"Init\""},
        {"POST", "/api/character/deals/", R"({"initiator":102,"acceptor":"105"})"},
        {"POST", "/api/character/deals/", R"({"initiator":102,"acceptor":105,"price":1e3})"},
        {"PUT", dealPath, R"({"accept":1})"},
        {"PUT", dealPath, R"({"price":"10"})"},
        {"PUT", dealPath, R"({})"},
        {"PUT", dealPath, R"({"price":99999999999})"},
        {"POST", "/api/character/deal-operations/", R"({"deal":"1"})"},
        {"POST", "/api/character/deal-operations/", R"({"buyer":105})"},
        {"POST", "/api/character/deal-operations/",
         "{\"deal\":" + std::to_string(deal) +
             ",\"buyer\":105,\"operation\":\"Steal\",\"feature\":10}"},
        {"POST", "/api/hack/103/hack/", R"({"feature":10})"},
        {"POST", "/api/hack/103/hack/", R"([{"feature":"10"}])"},
        {"POST", "/api/hack/103/hack/", R"([5])"},
    };
    for (const auto& c : cases) {
        std::string m = c.method;
        // put() takes parsed JSON, so a PUT body in the table must be valid JSON or parse() throws
        // here; broken text can only go through POST. The login cases use post() rather than
        // login(), which leaves the session cookie alone.
        Answer a =
            m == "PUT" ? vector.put(c.path, json::parse(c.body)) : vector.post(c.path, c.body);
        EXPECT_EQ(a.status, 400) << m << " " << c.path << " " << c.body << ": " << a.body;
        EXPECT_FALSE(a.body.empty()) << c.body;
    }
    // Where the body broke, in the server's own words rather than its JSON reader's.
    EXPECT_EQ(vector.post("/api/character/102/kill/", std::string("{\"a\": tru}")).body,
              "Некорректный JSON в запросе: ошибка на байте 10");
    // The deal is untouched by all of that.
    json d = vector.get(dealPath).j();
    // 0 is the price the deal was opened with, so a PUT that was refused but still applied would
    // show here.
    EXPECT_EQ(d.at("price"), 0);
    EXPECT_TRUE(d.at("operations").empty());
}

// A number beyond what a double holds is bad input like any other, on every body endpoint.
TEST_F(DemoServer, ANumberOutOfRangeIsA400OnEveryBodyEndpoint) {
    Api vector = as(2);
    int deal = vector
                   .post("/api/character/deals/",
                         json{{"initiator", 102}, {"acceptor", 105}, {"price", 0}})
                   .j()
                   .at("pk");
    const std::string dealPath = "/api/character/deals/" + std::to_string(deal) + "/";
    struct Case {
        const char* method;
        std::string path;
    };
    // The test adds no operation, so the 400 expected for deal-operations/1/ must not depend on
    // that operation being there.
    const Case cases[] = {
        {"POST", "/api/login/"},
        {"POST", "/api/character/102/set_feature/"},
        {"POST", "/api/character/102/kill/"},
        {"POST", "/api/character/transitions/Init/apply/"},
        {"POST", "/api/character/deals/"},
        {"PUT", dealPath},
        {"POST", "/api/character/deal-operations/"},
        {"PUT", "/api/character/deal-operations/1/"},
        {"POST", "/api/hack/103/hack/"},
    };
    // The number appears as an object member, as the whole body, and negative inside an array; a
    // double ends near 1.8e308.
    for (const char* body : {R"({"pk":1e400})", "1e400", R"([{"amount":-1e400}])"}) {
        for (const auto& c : cases) {
            // Api::put() cannot carry these bodies: json::parse() throws on 1e400 in the test
            // itself, before anything is sent. A plain client sends the text as it stands.
            httplib::Client raw("127.0.0.1", server->port());
            // The plain client has no session of its own, so it borrows the one from vector's
            // login.
            httplib::Headers h{{"Cookie", "django_vellum_ssid=" + vector.cookie()}};
            std::string m = c.method;
            auto r = m == "PUT" ? raw.Put(c.path.c_str(), h, body, "application/json")
                                : raw.Post(c.path.c_str(), h, body, "application/json");
            // This has to stop the test, since the next line reads through r, which holds no
            // response when the request failed.
            ASSERT_TRUE(r) << c.path;
            EXPECT_EQ(r->status, 400) << m << " " << c.path << " " << body << ": " << r->body;
        }
    }
    EXPECT_EQ(vector.get(dealPath).j().at("price"), 0);
}

TEST_F(DemoServer, UnknownKeysAndPathsAre404) {
    Api vector = as(2);
    // Besides unused keys, the list has a number too big for 32 bits, a key that is not a number,
    // and player 2, who exists, asked for without the trailing slash.
    const char* gets[] = {
        "/api/player/77/",
        "/api/character/77/",
        "/api/character/transitions/Lock-Open-77/",
        "/api/character/deals/77/",
        "/api/hack/77/",
        "/api/player/99999999999999/",
        "/api/player/abc/",
        "/api/player/2",
        "/api/nothing/",
        "/",
    };
    for (const char* p : gets) {
        Answer a = vector.get(p);
        EXPECT_EQ(a.status, 404) << p;
        EXPECT_FALSE(a.body.empty()) << p;
    }
    // The bodies here are well formed with the right field types, so the missing deal or operation
    // is what decides the answer.
    EXPECT_EQ(vector.put("/api/character/deals/77/", json{{"accept", true}}).status, 404);
    EXPECT_EQ(vector.put("/api/character/deal-operations/77/", json{{"amount", 1}}).status, 404);
    EXPECT_EQ(vector.del("/api/character/deal-operations/77/").status, 404);
    // Here the path exists and the unknown key is inside the body: a missing deal named there is
    // still a 404, while a deal of the wrong type is a 400 in the first test.
    EXPECT_EQ(vector
                  .post("/api/character/deal-operations/",
                        json{{"deal", 77}, {"buyer", 105}, {"feature", 10}, {"amount", 1}})
                  .status,
              404);
}

} // namespace
} // namespace fb::server::test
