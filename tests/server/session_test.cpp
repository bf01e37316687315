// Login, session cookies, the guess limit and who may read what.

#include "harness.hpp"

#include "common/numbers.hpp"

#include <sqlite3.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fb::server::test {
namespace {

// Runs a real server and speaks to it as a client would, checking from its answers who gets a
// session, when that session ends and what it lets its holder read. Tests that need their own
// limits or a database file change a copy of DemoServer::config() and start a Server from it,
// while the TEST_F ones use the fixture's. An Api stands for one client: login leaves a cookie in
// it that its later requests send, so the order of calls on one Api matters, and a second Api is a
// second phone. The last test also opens the database directly.
TEST(ServerTls, LoginOverVerifiedTlsSetsCsrfThenSecureSessionCookie) {
    Config c = DemoServer::config();
    c.plainHttp = false; // self-signed certificate made at start
    Server server(c);
    server.start();
    ASSERT_TRUE(server.tls());
    ASSERT_NE(server.certificatePem().find("BEGIN CERTIFICATE"), std::string::npos);

    Api api(server);
    Answer a = api.login(2, "2222");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.j(), json({{"success", true}}));
    std::vector<std::string> cookies;
    // Set-Cookie comes once per cookie, so a plain find would give just one of them. The order is
    // part of the check: csrftoken first, the session second.
    auto range = a.headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it)
        cookies.push_back(it->second);
    ASSERT_EQ(cookies.size(), 2u);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 on a
    // match, npos otherwise.
    EXPECT_EQ(cookies[0].rfind("csrftoken=", 0), 0u);
    EXPECT_EQ(cookies[1].rfind("django_vellum_ssid=", 0), 0u);
    for (const char* attr : {"; HttpOnly", "; Path=/", "; Secure"})
        EXPECT_NE(cookies[1].find(attr), std::string::npos) << attr;
    // At least 128 random bits, hex-encoded.
    EXPECT_GE(api.cookie().size(), 32u);
    // The length above counts as randomness only together with this check: 32 hex digits of 4 bits
    // each make 128 bits. On its own this line would also pass for an empty cookie.
    EXPECT_EQ(api.cookie().find_first_not_of("0123456789abcdef"), std::string::npos);

    Answer p = api.get("/api/player/2/");
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(p.j().at("character"), 102);

    // A client that does not trust this certificate gets no answer at all.
    httplib::Client stranger("https://127.0.0.1:" + std::to_string(server.port()));
    stranger.enable_server_certificate_verification(true);
    stranger.set_ca_cert_path("/nonexistent");
    // The result is false only when no response arrived. A 401 would still be a response and fail
    // the test, so this shows that the handshake itself was given up.
    EXPECT_FALSE(stranger.Get("/api/character/feature-types/"));
}

TEST_F(DemoServer, PlainHttpSessionCookieIsNotSecureAndSessionsAreDistinct) {
    Api a(*server), b(*server);
    Answer r = a.login(1, "1111");
    ASSERT_EQ(r.status, 200);
    // Without this the loop below would pass on an answer that sets no cookie at all.
    EXPECT_EQ(r.headers.find("Set-Cookie") != r.headers.end(), true);
    auto range = r.headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it)
        EXPECT_EQ(it->second.find("Secure"), std::string::npos);
    // Client b comes without a cookie, so its login has no earlier session to replace, and a's
    // session for the same player must go on working beside it.
    ASSERT_EQ(b.login(1, "1111").status, 200);
    EXPECT_NE(a.cookie(), b.cookie());
    EXPECT_EQ(a.get("/api/player/1/").status, 200);
    EXPECT_EQ(b.get("/api/player/1/").status, 200);
}

TEST_F(DemoServer, WrongPinOrUnknownPlayerIsRefusedWithRussianText) {
    // A wrong PIN, an empty one and an unknown player must get the same status and text, so the
    // answer does not tell which player numbers exist. The first element names std::pair and the
    // other braces take their type from it.
    for (auto [player, pin] : {std::pair{1, "1112"}, {1, ""}, {999, "1111"}}) {
        Api api(*server);
        Answer a = api.login(player, pin);
        EXPECT_EQ(a.status, 400) << player << " " << pin;
        EXPECT_EQ(a.body, "Неверный номер игрока или PIN");
        EXPECT_EQ(a.headers.count("Set-Cookie"), 0u);
        EXPECT_TRUE(api.cookie().empty());
    }
}

TEST(ServerLogin, RepeatedWrongPinsLockThePlayerOutForAWhile) {
    Config c = DemoServer::config();
    c.maxPinFailures = 3;
    c.pinLockoutSeconds = 1;
    Server server(c);
    server.start();
    Api api(server);
    // Exactly as many wrong PINs as maxPinFailures. The third still gets the ordinary text; the
    // lockout shows from the fourth try on.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(api.login(2, "0000").body, "Неверный номер игрока или PIN");
    // Locked: even the right PIN is refused, with a text that says why.
    Answer locked = api.login(2, "2222");
    EXPECT_EQ(locked.status, 400);
    EXPECT_NE(locked.body.find("Слишком много неверных попыток"), std::string::npos);
    // Another player is not affected.
    EXPECT_EQ(Api(server).login(3, "3333").status, 200);
    // The lockout lasts 1 second, so this leaves 100 ms to spare.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(api.login(2, "2222").status, 200);
    // A success resets the count: one wrong PIN does not lock again.
    EXPECT_EQ(api.login(2, "0000").status, 400);
    EXPECT_EQ(api.login(2, "2222").status, 200);
}

// Simultaneous guesses must not slip past the limit while earlier ones are still being hashed.
TEST(ServerLogin, AParallelBurstOfWrongPinsHasAtMostTheLimitEvaluated) {
    Config c = DemoServer::config();
    c.pinHashIterations = 20000; // slow enough that the whole burst overlaps
    c.maxPinFailures = 5;
    // Well above the 48 guesses, so that the limit per player is the one that answers. A 429 from
    // the address limit would land in the ADD_FAILURE branch below.
    c.loginFailuresPerAddressPerMinute = 1000;
    // All 48 connections come from one address and stay open together, so the cap must be above
    // 48.
    c.maxConnectionsPerAddress = 100;
    Server server(c);
    server.start();
    constexpr int kBurst = 48;
    // Sized before the threads start: each writes only its own element, so no lock is needed, and
    // the answers are read after the joins.
    std::vector<Answer> answers(kBurst);
    // Connected beforehand, so the burst is one of logins and not of connection set-ups.
    std::vector<std::unique_ptr<Api>> clients;
    for (int i = 0; i < kBurst; ++i) {
        clients.push_back(std::make_unique<Api>(server));
        clients.back()->keepAlive();
        // The 401 is the expected answer without a session. It proves that this connection is up
        // and served before the burst begins.
        ASSERT_EQ(clients.back()->get("/api/character/feature-types/").status, 401);
    }
    {
        // The count must equal the number of threads: with fewer arrivals they would all wait for
        // ever. The barrier is declared before the threads and they are joined inside this block,
        // so it outlives their use of it.
        std::barrier start(kBurst);
        std::vector<std::thread> threads;
        for (int i = 0; i < kBurst; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                answers[i] = clients[i]->login(2, "0000");
            });
        for (auto& t : threads)
            t.join();
    }
    // The ordinary text means the PIN was really compared, the other that the guess was turned
    // away unheard. With the limit fully used, 48 guesses split into 5 and 43.
    int evaluatedWrong = 0, refusedUnheard = 0;
    for (const auto& a : answers) {
        if (a.body == "Неверный номер игрока или PIN")
            ++evaluatedWrong;
        else if (a.status == 400 && a.body.find("Слишком много") != std::string::npos)
            ++refusedUnheard;
        else
            ADD_FAILURE() << a.status << " " << a.body;
    }
    EXPECT_LE(evaluatedWrong, 5);
    EXPECT_EQ(evaluatedWrong + refusedUnheard, kBurst);
    // The guesses used up the limit: now even the right PIN waits for the lockout to pass.
    Answer right = clients[0]->login(2, "2222");
    EXPECT_EQ(right.status, 400);
    EXPECT_NE(right.body.find("Слишком много"), std::string::npos) << right.body;
}

TEST(ServerLogin, OnlyFailedLoginsFromOneAddressAreLimitedAndTheRefusalSaysWhenToTryAgain) {
    Config c = DemoServer::config();
    // The six failures below use the numbers 900 to 905, one try each, so the limit on guesses for
    // a single player does not come into play first.
    c.loginFailuresPerAddressPerMinute = 6;
    Server server(c);
    server.start();
    Api api(server);
    // Right PINs from the same address, many more than the limit: every one gets in.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(api.login(2, "2222").status, 200) << i;
    // Unknown players and wrong PINs count.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(api.login(900 + i, "1111").body, "Неверный номер игрока или PIN") << i;
    // The successful logins left a cookie here. It is cleared so that the last check can show that
    // the refused login set none.
    api.setCookie("");
    Answer limited = api.login(2, "2222");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body, "Слишком много неудачных попыток входа с этого адреса.");
    // The count is asked first because find returns end() when the header is missing, and that
    // must not be dereferenced.
    const auto after = ParseWhole32(limited.headers.count("Retry-After")
                                        ? limited.headers.find("Retry-After")->second
                                        : std::string());
    ASSERT_TRUE(after.has_value());
    // The failures are moments old, so nearly the whole minute must be left. The range allows for
    // a slow run below 60 and for rounding above it.
    EXPECT_GE(*after, 55);
    EXPECT_LE(*after, 61);
    EXPECT_TRUE(api.cookie().empty());
}

TEST(ServerSessions, ASessionEndsAfterItsLifetime) {
    Config c = DemoServer::config();
    c.sessionLifetimeSeconds = 1;
    Server server(c);
    server.start();
    Api api(server);
    ASSERT_EQ(api.login(2, "2222").status, 200);
    EXPECT_EQ(api.get("/api/player/2/").status, 200);
    // The wait starts after the read, so the session is over whether its second runs from the
    // login or from the last use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Answer expired = api.get("/api/player/2/");
    EXPECT_EQ(expired.status, 401);
    EXPECT_FALSE(expired.body.empty());
    // A new login gives a working session again.
    ASSERT_EQ(api.login(2, "2222").status, 200);
    EXPECT_EQ(api.get("/api/player/2/").status, 200);
}

TEST_F(DemoServer, LoggingInAgainEndsTheSessionTheClientCameWith) {
    Api api = as(2);
    // Kept apart because the next login replaces the cookie held in the Api.
    const std::string old = api.cookie();
    ASSERT_EQ(api.login(2, "2222").status, 200); // sends the old cookie along
    ASSERT_NE(api.cookie(), old);
    EXPECT_EQ(api.get("/api/player/2/").status, 200);
    Api stale(*server);
    stale.setCookie(old);
    EXPECT_EQ(stale.get("/api/player/2/").status, 401);
}

// Logins do not pile up sessions without end: the oldest of a player's go first.
TEST_F(DemoServer, APlayerKeepsOnlyTheNewestSessions) {
    std::vector<std::unique_ptr<Api>> phones;
    // Each phone is a new Api without a cookie, so no login ends a session by replacing it; only
    // the cap on sessions per player can. Nine logins end the first and leave eight, so this
    // number must follow the cap.
    for (int i = 0; i < 9; ++i) {
        phones.push_back(std::make_unique<Api>(*server));
        ASSERT_EQ(phones.back()->login(2, "2222").status, 200);
    }
    EXPECT_EQ(phones.front()->get("/api/player/2/").status, 401);
    for (std::size_t i = 1; i < phones.size(); ++i)
        EXPECT_EQ(phones[i]->get("/api/player/2/").status, 200) << i;
}

TEST_F(DemoServer, EveryEndpointNeedsAValidSession) {
    struct Case {
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {"GET", "/api/player/1/"},
        {"GET", "/api/character/101/"},
        {"POST", "/api/character/101/set_feature/"},
        {"POST", "/api/character/101/kill/"},
        {"GET", "/api/character/feature-types/"},
        {"GET", "/api/character/transitions/"},
        {"GET", "/api/character/transitions/Init/"},
        {"POST", "/api/character/transitions/Init/apply/"},
        {"GET", "/api/character/deals/"},
        {"POST", "/api/character/deals/"},
        {"GET", "/api/character/deals/1/"},
        {"PUT", "/api/character/deals/1/"},
        {"POST", "/api/character/deal-operations/"},
        {"PUT", "/api/character/deal-operations/1/"},
        {"DELETE", "/api/character/deal-operations/1/"},
        {"GET", "/api/hack/103/"},
        {"GET", "/api/hack/103/inspect/"},
        {"POST", "/api/hack/103/hack/"},
    };
    Api anonymous(*server);
    Api forged(*server);
    // Made of hex digits like a real cookie, but not handed out by a login.
    forged.setCookie(std::string(64, 'a'));
    Api stale(*server);
    // A real session's cookie with one more digit, which must not be accepted for its matching
    // beginning.
    stale.setCookie(as(1).cookie() + "0");
    for (Api* api : {&anonymous, &forged, &stale}) {
        for (const auto& c : cases) {
            // A std::string, so that the comparisons below look at the text and not at pointers. A
            // method other than GET, PUT or POST falls through to del.
            std::string m = c.method;
            Answer a = m == "GET"    ? api->get(c.path)
                       : m == "PUT"  ? api->put(c.path, json::object())
                       : m == "POST" ? api->post(c.path, std::string("{}"))
                                     : api->del(c.path);
            // The bodies sent are empty objects, yet 401 is expected: the session is asked for
            // before the body is judged.
            EXPECT_EQ(a.status, 401) << m << " " << c.path;
            EXPECT_FALSE(a.body.empty());
        }
    }
}

// Records of others are compared as whole objects, so a single extra field, such as the real name,
// fails the test. For the owner's record, at() throws when a field is missing.
TEST_F(DemoServer, PlayerAndCharacterRecordsAreFullOnlyForTheirOwner) {
    Api ana = as(1);
    json own = ana.get("/api/player/1/").j();
    EXPECT_EQ(own.at("real_name"), "Анна Новикова");
    EXPECT_EQ(own.at("character"), 101);
    EXPECT_EQ(own.at("contacts").at(0).at("contact"), "+7 900 000-00-01");
    EXPECT_TRUE(own.contains("last_modified"));

    // Another player: only what adding a contact, killing and new deals need.
    EXPECT_EQ(ana.get("/api/player/2/").j(), json({{"pk", 2}, {"character", 102}}));
    // Another character: its key and name only.
    EXPECT_EQ(ana.get("/api/character/102/").j(), json({{"pk", 102}, {"name", "Вектор"}}));

    json mine = ana.get("/api/character/101/").j();
    EXPECT_EQ(mine.at("name"), "Ива");
    EXPECT_EQ(mine.at("current_status"), "Registred");
    EXPECT_EQ(numericFeature(mine, "Credits"), 50);
    for (const auto& f : mine.at("features"))
        for (const char* k : {"pk", "type", "name", "value", "value_pk", "resource"})
            EXPECT_TRUE(f.contains(k)) << k;

    // A key that does not exist gives 404, unlike another player's record, which exists and comes
    // back shortened.
    EXPECT_EQ(ana.get("/api/player/99/").status, 404);
    EXPECT_EQ(ana.get("/api/character/999/").status, 404);
}

TEST(ServerStore, PinsAreStoredSaltedAndHashedAndTheGameSurvivesARestart) {
    // The process id keeps test runs at the same time from sharing one file.
    auto dir =
        std::filesystem::temp_directory_path() / ("fb-server-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string db = (dir / "game.sqlite").string();
    // A failed ASSERT returns before the clean-up at the end, so a file may be left from an
    // earlier run with the same process id.
    std::filesystem::remove(db);
    Config c = DemoServer::config();
    c.dbPath = db;
    std::string cookie, before;
    {
        // The block ends this server before the file is read directly and before a second server
        // opens it.
        Server server(c);
        server.start();
        Api api(server);
        ASSERT_EQ(api.login(1, "1111").status, 200);
        ASSERT_EQ(api.post("/api/character/transitions/Init/apply/", json{{"key", "Init"}}).status,
                  200);
        // Taken after the transition, as the newest time of the first run. It is compared as text
        // later, which works only while the format sorts in order of time.
        before = api.get("/api/character/101/").j().at("last_modified");
        cookie = api.cookie();
    }
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT pin_salt, pin_hash FROM players", -1, &s, nullptr),
                  SQLITE_OK);
        std::set<std::string> salts;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Copied at once, since SQLite's pointer is good only until the next step or finalize.
            std::string salt = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            salts.insert(salt);
            EXPECT_EQ(hash.size(), 64u);
            // A random hex digest may contain "1111" by chance; what must never be there is the
            // PIN itself as a column value.
            for (const char* pin : {"1111", "2222", "3333"}) {
                EXPECT_NE(hash, pin);
                EXPECT_NE(salt, pin);
            }
            EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
        }
        // The statement goes first: sqlite3_close refuses to close a connection that still has one
        // open.
        sqlite3_finalize(s);
        sqlite3_close(h);
        // The set drops duplicates, so two players with the same salt would give 5. It also shows
        // that the loop above had rows to check.
        EXPECT_EQ(salts.size(), 6u); // one salt per player
    }
    Server again(c);
    again.start();
    Api api(again);
    api.setCookie(cookie); // sessions are kept as well
    json ch = api.get("/api/character/101/").j();
    EXPECT_EQ(countFeatures(ch, "Inited"), 1);
    // A change made after the restart, so that the sheet gets a new time to compare with the one
    // kept from the first run.
    ASSERT_EQ(api.post("/api/character/transitions/SelectRace-HUMAN/apply/",
                       json{{"key", "SelectRace-HUMAN"}})
                  .status,
              200);
    // Timestamps keep rising after the restart.
    EXPECT_GT(api.get("/api/character/101/").j().at("last_modified").get<std::string>(), before);
    // Stopped by hand because the object lives to the end of the test, past the removal of its
    // database.
    again.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace fb::server::test
