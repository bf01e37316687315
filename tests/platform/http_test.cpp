/*
 * Drives HttpClient against HTTPS servers on the local machine, checking both what the handler
 * receives and what the server saw. Most cases script an answer per method and path on a stub
 * server, send through fetch, then read the requests the stub recorded. The cases about lost or
 * idle connections use a dropping server instead, which counts connections as well as requests.
 * The rule behind them all is that a status from the server, even 404, is an answer, while a
 * request that fails to get one sets error and leaves status at 0. Sending is asynchronous, so a
 * case that doesn't go through fetch has to pump events before it looks at the outcome.
 */
#include "platform/http/http.hpp"
#include "platform/log.hpp"
#include "support/dropping_server.hpp"
#include "support/pump.hpp"
#include "support/stub_server.hpp"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace fb {
namespace {

using test::StubAnswer;
using test::StubHttpsServer;

StubAnswer answer(int status, std::string body, std::string contentType = "application/json") {
    StubAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

// The stub's certificate is self-signed, so a client built without this CA file ends its requests
// with a "Tls" error instead of an answer.
HttpClient::Options trusting(const StubHttpsServer& server) {
    HttpClient::Options o;
    o.extraCaFile = server.caFile();
    return o;
}

// Sends one request and waits for its answer.
HttpResponse fetch(HttpClient& client, HttpRequest req, int timeoutMs = 5000) {
    // Stays empty until the handler runs, so has_value() doubles as the done flag. A transport
    // error fills it too: callers must look at error, not expect a throw.
    std::optional<HttpResponse> got;
    client.send(std::move(req), [&](const HttpResponse& r) { got = r; });
    // This limit belongs to the test and is separate from the client's requestTimeout. Running out
    // of it throws, so the test fails here instead of reading an empty optional.
    if (!test::pumpUntil([&] { return got.has_value(); }, timeoutMs))
        throw std::runtime_error("no answer in time");
    return *got;
}

// Leaves the method at HttpRequest's default; the tests that use this script "GET" on the server
// and rely on that default.
HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

// gtest builds a new fixture for each test, so scripts, recorded requests and cookies don't carry
// over from one test to another. Inside a test they do, which is why the loops clear them.
class HttpClientTest : public ::testing::Test {
protected:
    // Must stay declared before client: the client's initializer reads the server's CA file, and
    // members are destroyed in reverse order, so the client goes while the server still exists.
    StubHttpsServer server;
    HttpClient client{trusting(server)};
};

TEST_F(HttpClientTest, EveryStatusArrivesAsAnAnswerWithItsBody) {
    struct Case {
        int status;
        std::string body;
    };
    // The 4xx cases matter most: they must not become errors, and their bodies, one of them
    // non-ASCII, must reach the caller unchanged.
    for (const Case& c : {Case{200, R"({"success":true})"}, Case{400, "Неверный PIN"},
                          Case{404, "nothing here"}, Case{418, "teapot"}}) {
        const std::string path = "/api/status/" + std::to_string(c.status) + "/";
        server.on("GET", path, answer(c.status, c.body, "text/plain; charset=utf-8"));
        const HttpResponse r = fetch(client, get(server.url(path)));
        SCOPED_TRACE(c.status);
        EXPECT_FALSE(r.error.has_value());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
}

TEST_F(HttpClientTest, MethodBodyAndContentTypeArriveAsSent) {
    struct Case {
        std::string method;
        std::string body;
        std::string contentType;
    };
    const std::vector<Case> cases = {
        {"GET", "", "application/json"},
        {"POST", R"({"pk":5,"password":"1234"})", "application/json"},
        {"PUT", R"({"price":10})", "application/json"},
        {"DELETE", R"({"pk":3,"deal":7})", "application/json"},
        {"POST", "{}", "text/plain"},
    };
    for (const Case& c : cases) {
        // Without this the count of 1 below would include the requests of earlier cases.
        server.clearRequests();
        server.on(c.method, "/api/thing/3/", answer(200, "done"));
        HttpRequest req;
        req.method = c.method;
        req.url = server.url("/api/thing/3/");
        req.body = c.body;
        req.contentType = c.contentType;
        const HttpResponse r = fetch(client, req);
        SCOPED_TRACE(c.method + " " + c.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "done");
        const auto seen = server.requests();
        // An ASSERT, because seen[0] is read next. A count of 2 would mean the client sent the
        // request twice.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].path, "/api/thing/3/");
        EXPECT_EQ(seen[0].body, c.body);
        // The GET case has no body for a content type to describe, so the header is checked for
        // the other methods only.
        if (c.method != "GET") {
            EXPECT_EQ(seen[0].header("Content-Type"), c.contentType);
        }
    }
}

TEST_F(HttpClientTest, UnscriptedRequestGets404AndRedirectsAreFollowed) {
    // The stub answers 404 to a path without a script, so a mistyped path in a test shows up as a
    // wrong status and not as a hang.
    EXPECT_EQ(fetch(client, get(server.url("/nowhere/"))).status, 404);

    StubAnswer moved = answer(302, "");
    // An absolute Location here and a relative one in the next test: the client has to follow both
    // forms.
    moved.headers = {{"Location", server.url("/final/")}};
    server.on("GET", "/old/", moved);
    server.on("GET", "/final/", answer(200, "arrived"));
    const HttpResponse r = fetch(client, get(server.url("/old/")));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "arrived");
}

// A redirect is the server's answer, not a lost request: following it is no second send, so
// 301-303 after a POST turn into a GET without the body, 307 keeps both, and a cookie the
// redirect sets goes with the next hop.
TEST_F(HttpClientTest, RedirectsRewriteTheMethodAsTheStatusSaysAndCarryTheirCookies) {
    struct Case {
        int status;
        std::string method; // of the hop after the redirect
        std::string body;
    };
    for (const Case& c : {Case{301, "GET", ""}, Case{302, "GET", ""}, Case{303, "GET", ""},
                          Case{307, "POST", "{\"n\":1}"}, Case{308, "POST", "{\"n\":1}"}}) {
        SCOPED_TRACE(c.status);
        // Drops the "/to/" script of the case before. Otherwise a 307 hop wrongly sent as GET
        // would still find the GET script left by 303 and be answered with 200.
        server.clearScript();
        server.clearRequests();
        StubAnswer moved = answer(c.status, "");
        // Path=/ is needed for the cookie to reach "/to/": without it a cookie's path defaults to
        // that of the request that set it, here under "/from".
        moved.headers = {{"Location", "/to/"}, {"Set-Cookie", "hop=1; Path=/"}};
        server.on("POST", "/from/", moved);
        server.on(c.method, "/to/", answer(200, "arrived"));
        HttpRequest req;
        req.method = "POST";
        req.url = server.url("/from/");
        req.body = "{\"n\":1}";
        const HttpResponse r = fetch(client, req);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "arrived");
        const auto seen = server.requests();
        // The first entry is the original POST and the second the hop, so the checks below read
        // seen[1].
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].method, c.method);
        EXPECT_EQ(seen[1].path, "/to/");
        EXPECT_EQ(seen[1].body, c.body);
        EXPECT_EQ(seen[1].header("Cookie"), "hop=1");
    }
}

TEST_F(HttpClientTest, ARedirectLoopADowngradeToHttpAndAFailedHopAreErrors) {
    StubAnswer loop = answer(302, "");
    loop.headers = {{"Location", "/loop/"}};
    server.on("GET", "/loop/", loop);
    HttpResponse r = fetch(client, get(server.url("/loop/")));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, "Redirect");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(server.count("GET", "/loop/"), 11u); // the request and ten redirects

    StubAnswer down = answer(302, "");
    // Nothing has to listen on this port. The expected kind is "Redirect" and not
    // "ConnectionRefused", so it is the change of scheme that fails the request.
    down.headers = {{"Location", "http://127.0.0.1:1/plain/"}};
    server.on("GET", "/down/", down);
    r = fetch(client, get(server.url("/down/")));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, "Redirect");
    EXPECT_NE(r.error->message.find("https to http"), std::string::npos) << r.error->message;

    // A hop that fails is a failure of the whole request: no status of the redirect before it.
    StubAnswer away = answer(302, "");
    // The same port over https: the scheme is allowed now, so the client does try to connect and
    // the refusal comes from the connection itself.
    away.headers = {{"Location", "https://127.0.0.1:1/gone/"}};
    server.on("GET", "/away/", away);
    r = fetch(client, get(server.url("/away/")));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, "ConnectionRefused");
    EXPECT_EQ(r.status, 0);
    // The 302 before the failed hop had a Location header; none of it may show in the final
    // response.
    EXPECT_TRUE(r.headers.empty());
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportError) {
    int closedPort = 0;
    {
        // Listening without a port number lets the system pick a free one. The probe closes at the
        // end of the block, which leaves a known port with no listener.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(closedPort) + "/api/login/";
    const HttpResponse r = fetch(client, get(url));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error->kind, "ConnectionRefused");
    EXPECT_FALSE(r.error->message.empty());
    // The description has to hold the kind, the message and the URL together, so that one string
    // is enough to tell which request failed and why.
    EXPECT_NE(r.error->description.find("ConnectionRefused"), std::string::npos);
    EXPECT_NE(r.error->description.find(r.error->message), std::string::npos);
    EXPECT_NE(r.error->description.find(url), std::string::npos);
}

TEST_F(HttpClientTest, SlowAnswerBeyondTheRequestTimeoutIsATimeout) {
    HttpClient::Options o = trusting(server);
    // The numbers depend on each other: 300 ms to give up, under 3000 ms measured, 4000 ms until
    // the answer, 5000 ms in fetch. A client that ignored its timeout would receive "late" and
    // fail the error check, rather than make fetch throw.
    o.requestTimeout = std::chrono::milliseconds(300);
    HttpClient impatient(o);
    StubAnswer slow = answer(200, "late");
    slow.delay = std::chrono::milliseconds(4000);
    server.on("GET", "/slow/", slow);

    QElapsedTimer t;
    t.start();
    const HttpResponse r = fetch(impatient, get(server.url("/slow/")));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, "Timeout");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(t.elapsed(), 3000);
    // A request that timed out must also leave the pending count, not stay in it until the late
    // answer.
    EXPECT_EQ(impatient.pending(), 0u);
}

TEST_F(HttpClientTest, AnswersArriveInCompletionOrder) {
    StubAnswer slow = answer(200, "slow");
    // Long enough for the fast one's own connection and handshake under a sanitizer on a busy
    // machine.
    slow.delay = std::chrono::milliseconds(1500);
    server.on("GET", "/slow/", slow);
    server.on("GET", "/fast/", answer(200, "fast"));
    std::vector<std::string> order;
    client.send(get(server.url("/slow/")), [&](const HttpResponse& r) { order.push_back(r.body); });
    // The slow request must be at the server before the fast one is sent. Otherwise "fast" could
    // come first just because the slow request had not got there yet.
    ASSERT_TRUE(server.waitForRequests(1));
    client.send(get(server.url("/fast/")), [&](const HttpResponse& r) { order.push_back(r.body); });
    EXPECT_EQ(client.pending(), 2u);
    ASSERT_TRUE(test::pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(HttpClientTest, TwoSetCookieHeadersAreJoinedAndBothCookiesKeptAndSentBack) {
    StubAnswer login = answer(200, R"({"success":true})");
    // The second value holds a "=" itself, so name and value must be split at the first one:
    // "sessionid" and "xyz=1".
    login.headers = {{"Set-Cookie", "csrftoken=abc; Path=/"},
                     {"Set-Cookie", "sessionid=xyz=1; Path=/; HttpOnly"}};
    server.on("POST", "/api/login/", login);
    server.on("GET", "/api/player/1/", answer(200, "{}"));

    EXPECT_FALSE(client.cookies().hasAny());
    HttpRequest req;
    req.method = "POST";
    req.url = server.url("/api/login/");
    req.body = "{}";
    const HttpResponse r = fetch(client, req);
    // Repeated headers are folded into one entry, joined by a comma without a space; the count
    // below checks that no second entry remains beside it.
    EXPECT_EQ(r.header("Set-Cookie"), "csrftoken=abc; Path=/,sessionid=xyz=1; Path=/; HttpOnly");
    std::size_t setCookieHeaders = 0;
    for (const auto& h : r.headers)
        setCookieHeaders += h.first == "Set-Cookie";
    EXPECT_EQ(setCookieHeaders, 1u);

    EXPECT_TRUE(client.cookies().hasAny());
    // Keyed by name, so the comparison doesn't depend on the order in which the jar lists its
    // cookies.
    std::map<std::string, std::string> jar;
    for (const Cookie& c : client.cookies().all())
        jar[c.name] = c.value;
    EXPECT_EQ(jar,
              (std::map<std::string, std::string>{{"csrftoken", "abc"}, {"sessionid", "xyz=1"}}));

    server.clearRequests();
    fetch(client, get(server.url("/api/player/1/")));
    // A missing header becomes an empty string, so the checks below fail with a message. They
    // search for each cookie separately because the order within the header is not part of the
    // test.
    const auto sent = server.requests().at(0).header("Cookie").value_or("");
    EXPECT_NE(sent.find("csrftoken=abc"), std::string::npos) << sent;
    EXPECT_NE(sent.find("sessionid=xyz=1"), std::string::npos) << sent;

    // Taken before the reset and read after it: resetCookies has to empty this same jar, so a
    // reference obtained earlier stays usable.
    CookieJar& before = client.cookies();
    client.resetCookies();
    EXPECT_FALSE(before.hasAny());
    EXPECT_TRUE(client.cookies().all().empty());
    server.clearRequests();
    fetch(client, get(server.url("/api/player/1/")));
    // The header must be absent altogether, not present with an empty value.
    EXPECT_EQ(server.requests().at(0).header("Cookie"), std::nullopt);
}

TEST_F(HttpClientTest, AddedCookieGoesWithRequestsToItsDomain) {
    server.on("GET", "/api/player/1/", answer(200, "{}"));
    client.cookies().add(Cookie{"django_vellum_ssid", "tok", "127.0.0.1", "/"});
    EXPECT_TRUE(client.cookies().hasAny());
    fetch(client, get(server.url("/api/player/1/")));
    EXPECT_EQ(server.requests().at(0).header("Cookie"), "django_vellum_ssid=tok");

    // Adding the same cookie again replaces its value instead of keeping both.
    client.cookies().add(Cookie{"django_vellum_ssid", "tok2", "127.0.0.1", "/"});
    ASSERT_EQ(client.cookies().all().size(), 1u);
    EXPECT_EQ(client.cookies().all()[0].value, "tok2");
}

TEST_F(HttpClientTest, OnlyTheExtraCaFileMakesTheSelfSignedServerTrusted) {
    server.on("GET", "/api/", answer(200, "trusted"));
    // Its CA is a valid file that did not sign this server's certificate, so the second case shows
    // that having some extra CA is not enough.
    StubHttpsServer other;
    struct Case {
        const char* name;
        std::optional<std::string> ca;
        bool trusted;
    };
    for (const Case& c : {Case{"no extra CA", std::nullopt, false},
                          Case{"another server's CA", other.caFile(), false},
                          Case{"this server's CA", server.caFile(), true}}) {
        HttpClient::Options o;
        o.extraCaFile = c.ca;
        // A new client for each case, since the CA comes in with the options and a connection
        // accepted in one case must not serve another.
        HttpClient cl(o);
        const HttpResponse r = fetch(cl, get(server.url("/api/")));
        SCOPED_TRACE(c.name);
        if (c.trusted) {
            EXPECT_FALSE(r.error.has_value());
            EXPECT_EQ(r.body, "trusted");
        } else {
            ASSERT_TRUE(r.error.has_value());
            EXPECT_EQ(r.error->kind, "Tls");
            EXPECT_EQ(r.status, 0);
        }
    }
}

// A connection lost after the server read the request must not make the client send it again:
// the server may already have acted on it.
TEST(HttpClientDroppedConnection, EveryRequestReachesTheServerOnceAndFailsAsATransportError) {
    test::DroppingHttpsServer dropper;
    HttpClient::Options o;
    o.extraCaFile = dropper.caFile();
    HttpClient client(o);
    // HTTP counts GET, PUT and DELETE as idempotent, so a library may resend them on its own. The
    // count of 1 has to hold for them as much as for POST.
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        const std::string target = std::string("/api/") + method + "/";
        HttpRequest req;
        req.method = method;
        req.url = dropper.url(target);
        if (req.method != "GET")
            req.body = R"({"key":"Init"})";
        const HttpResponse r = fetch(client, req);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error->kind, "RemoteHostClosed");
        // Give a resend time to show up.
        test::pumpFor(300);
        EXPECT_EQ(dropper.count(method, target), 1u);
    }
    // One request for each of the four methods; the total would also catch a resend that went out
    // under another method or path.
    EXPECT_EQ(dropper.requests().size(), 4u);
    EXPECT_EQ(client.pending(), 0u);
}

// The same on a kept-alive connection that answered before: the second request is lost with it.
TEST(HttpClientDroppedConnection, ARequestLostOnAReusedConnectionIsNotSentAgain) {
    // With 1, the first request is answered and the next one is lost, which puts the loss on a
    // connection that has already worked.
    test::DroppingHttpsServer dropper(1);
    HttpClient::Options o;
    o.extraCaFile = dropper.caFile();
    HttpClient client(o);
    HttpRequest first;
    first.url = dropper.url("/api/player/1/");
    const HttpResponse r1 = fetch(client, first);
    ASSERT_FALSE(r1.error.has_value());
    EXPECT_EQ(r1.body, "ok");

    HttpRequest apply;
    apply.method = "POST";
    apply.url = dropper.url("/api/character/transitions/Init/apply/");
    apply.body = R"({"key":"Init"})";
    const HttpResponse r2 = fetch(client, apply);
    ASSERT_TRUE(r2.error.has_value());
    test::pumpFor(300);
    EXPECT_EQ(dropper.connections(), 1); // the second request went on the kept-alive connection
    EXPECT_EQ(dropper.count("POST", "/api/character/transitions/Init/apply/"), 1u);
}

// A connection the client will not reuse any more is closed by it, instead of staying open on
// the server until the client's next request: at a game's start the server holds every
// phone's connections.
TEST(HttpClientIdleConnection, IsClosedByTheClientOnceTooOldToReuse) {
    // Enough answers for both requests below, so the server doesn't drop the connection first and
    // a close can be put down to the client.
    test::DroppingHttpsServer server(10);
    HttpClient::Options o;
    o.extraCaFile = server.caFile();
    HttpClient client(o);
    const HttpResponse r = fetch(client, get(server.url("/api/player/1/")));
    ASSERT_FALSE(r.error.has_value());
    test::pumpFor(500);
    EXPECT_EQ(server.closedByClient(), 0); // still fresh: kept for the next request
    // No request is sent while pumping, so the close has to come from the client by itself.
    // Together the two checks want it later than 500 ms after the answer, but within the 5000 ms
    // that follow.
    EXPECT_TRUE(test::pumpUntil([&] { return server.closedByClient() == 1; }, 5000));
    // The next request opens a new connection and is answered on it.
    EXPECT_EQ(fetch(client, get(server.url("/api/player/1/"))).body, "ok");
    // The closed connection and the new one; 1 would mean the old one was used again.
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpClientTest, ThrowingHandlerIsLoggedAndTheClientGoesOn) {
    log::installHandlerErrorSink();
    log::Capture cap;
    server.on("GET", "/a/", answer(200, "a"));
    bool thrown = false;
    client.send(get(server.url("/a/")), [&](const HttpResponse&) {
        // Set before the throw, as nothing after it runs and the pump below waits for this flag.
        thrown = true;
        throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(test::pumpUntil([&] { return thrown; }));
    EXPECT_TRUE(cap.contains("error in HTTP answer: handler failed")) << cap.all();
    EXPECT_EQ(fetch(client, get(server.url("/a/"))).body, "a");
}

TEST_F(HttpClientTest, DestroyingTheClientDropsPendingAnswers) {
    StubAnswer slow = answer(200, "late");
    slow.delay = std::chrono::milliseconds(300);
    server.on("GET", "/slow/", slow);
    // Declared outside the block so that it outlives the client: a handler called too late would
    // still write to a live variable and be noticed.
    bool called = false;
    {
        HttpClient shortLived(trusting(server));
        shortLived.send(get(server.url("/slow/")), [&](const HttpResponse&) { called = true; });
        // Makes sure the request is in flight when the client is destroyed, not still waiting to
        // be sent.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Twice the 300 ms delay, so the answer would have arrived by now if anything still waited for
    // it.
    test::pumpFor(600);
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, AHandlerMayDestroyItsOwnClient) {
    server.on("GET", "/a/", answer(200, "a"));
    auto owned = std::make_unique<HttpClient>(trusting(server));
    std::string body;
    owned->send(get(server.url("/a/")), [&](const HttpResponse& r) {
        // Copied before the reset, because r must not be relied on once the client that delivered
        // it is gone.
        body = r.body;
        owned.reset();
    });
    ASSERT_TRUE(test::pumpUntil([&] { return owned == nullptr; }));
    // Runs whatever events the destroyed client left behind, so that a late use of it would happen
    // inside this test.
    test::pumpFor(50);
    EXPECT_EQ(body, "a");
}

} // namespace
} // namespace fb
