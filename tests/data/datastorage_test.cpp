/*
 * Drives a DataStorage against a local HTTPS stub server, with settings and secrets kept in
 * memory, and checks what it sends, what it publishes to subscribers, what it stores and what it
 * logs. Requests run asynchronously: a test registers the stub's answer, calls the store, then
 * pumps until a condition holds or a time limit ends the wait. Absence of an effect has no event
 * to wait for, so those checks pump for a fixed time first. The stub's request list and the
 * captured log build up over a test, so loops clear them before counting again. Subscriptions last
 * as long as the handle they return, which is why unused-looking locals hold them.
 */
#include "data/datastorage.hpp"

#include "platform/language.hpp"
#include "platform/log.hpp"
#include "platform/system.hpp"
#include "support/dropping_server.hpp"
#include "support/pump.hpp"
#include "support/store_options.hpp"
#include "support/stub_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <set>

using namespace fb;
using fb::test::StubAnswer;
using fb::test::StubHttpsServer;
using Json = nlohmann::json;

namespace {

// Swaps the last two parameters of fb::test::answer: here the content type comes before the
// headers, since JSON is the default and most callers stop after the body. A caller that needs
// headers must therefore spell out the content type first.
StubAnswer A(int status, std::string body, std::string contentType = "application/json",
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return fb::test::answer(status, std::move(body), std::move(headers), std::move(contentType));
}

// Collects the keys of a JSON object so that a test can say exactly which fields a request
// carries, whatever their order. A key whose value is null counts as well. The body must be an
// object: an array has no keys, and it.key() would throw on it.
std::set<std::string> keysOf(const std::string& body) {
    std::set<std::string> keys;
    const Json doc = Json::parse(body);
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// The two numbers tie the fixture together: pk 7 is the id in /api/player/7/, and character 12 is
// what leads the store on to /api/character/12/.
const char* kPlayer = R"({"pk":7,"nickname":"Ворон","real_name":"Иван Петров","character":12})";

// The name is pasted in unescaped, so a quote or backslash in it would break the JSON. The
// features argument is raw JSON text, an array with its brackets.
std::string characterJson(int pk, const std::string& name, const std::string& features = "[]") {
    return R"({"pk":)" + std::to_string(pk) + R"(,"name":")" + name + R"(","features":)" +
           features + "}";
}

// The store works on the fixture's own settings and secrets, not on copies, so a test can fill
// them after SetUp and read back what was saved. The store is declared last and thus destroyed
// first, while the stub and both stores it uses still exist.
class DataStorageTest : public ::testing::Test {
protected:
    // The recording system services go in before the store is built, so nothing the store does
    // reaches the real platform; Reset, for one, asks the system to quit.
    void SetUp() override {
        setSystemServices(&system);
        DataStorage::Options o = fb::test::storeOptionsFor(stub);
        store = std::make_unique<DataStorage>(o, settings, secrets);
    }
    void TearDown() override {
        // The store goes first, while the system services are still installed; the pointer is
        // cleared after it because the fixture's system object is about to end.
        store.reset();
        setSystemServices(nullptr);
    }

    // Loads the player and then the character through the store, as the startup does.
    void loadCharacter(const std::string& characterBody) {
        // The order matters: the character's address comes from the published player (character
        // 12), so the player must have arrived before LoadCharacterData is called. A failed ASSERT
        // in here leaves this helper, not the test that called it.
        stub.on("GET", "/api/player/7/", A(200, kPlayer));
        stub.on("GET", "/api/character/12/", A(200, characterBody));
        store->playerID.forceSet(7);
        store->LoadPlayerData();
        ASSERT_TRUE(fb::test::pumpUntil([&] { return store->player.get() != nullptr; }));
        store->LoadCharacterData();
        ASSERT_TRUE(fb::test::pumpUntil([&] { return store->character.get() != nullptr; }));
    }

    // Counts requests by exact method and path, which lets a test tell one request from two when
    // other traffic is recorded beside it.
    std::size_t requestsTo(const std::string& method, const std::string& path) const {
        return stub.count(method, path);
    }

    StubHttpsServer stub;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    RecordingSystemServices system;
    log::Capture logs;
    std::unique_ptr<DataStorage> store;
};

// Checks how path segments become an address. An empty segment vanishes without leaving a double
// slash, a slash inside a segment stays a separator, and the address ends in a slash. Other
// characters are percent-encoded byte by byte in UTF-8: a space becomes %20, and the four Cyrillic
// letters of the last case become eight encoded bytes.
TEST_F(DataStorageTest, SingletonAndUris) {
    EXPECT_EQ(&DataStorage::GetInstance(), store.get());
    const std::string base = "https://" + stub.host() + "/api/";
    struct Case {
        std::vector<std::string> segs;
        std::string path;
    } cases[] = {
        {{"character", "transitions", "Init", "apply"}, "character/transitions/Init/apply/"},
        {{"login"}, "login/"},
        {{"player", "42"}, "player/42/"},
        {{"player", "", "42"}, "player/42/"},
        {{"character/feature-types"}, "character/feature-types/"},
        {{"character", "transitions", "Quest 1"}, "character/transitions/Quest%201/"},
        {{"character", "transitions", "Раса"}, "character/transitions/%D0%A0%D0%B0%D1%81%D0%B0/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataStorage::GetUri(c.segs), base + c.path);
    // GetInstance must stop working once the store is gone. TearDown resets the pointer again,
    // which does nothing on an empty unique_ptr.
    store.reset();
    // EXPECT_THROW sees the type of the exception but not its text, so the inner handler compares
    // the text and throws on, leaving the type to the macro. The text is matched to the letter,
    // spelling included.
    EXPECT_THROW(
        {
            try {
                DataStorage::GetInstance();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "pDataStore not initilaized yet");
                throw;
            }
        },
        std::logic_error);
}

// The deal on show belongs to the player who opened it: logging in as another player drops it
// (the refresh would ask for a deal the new player is no party to), the same player keeps it.
TEST_F(DataStorageTest, AnotherPlayersLoginDropsTheDealOnShow) {
    // One login answer serves all three logins, since the stub does not look at the body; whose
    // login it was is known from the pk the store sent.
    stub.on("POST", "/api/login/",
            A(200, R"({"success":true})", "application/json",
              {{"Set-Cookie", "django_vellum_ssid=t; HttpOnly; Path=/"}}));
    int ready = 0;
    // The flag is already true at the second and third login, yet each must notify again: the
    // waits for ready == 2 and ready == 3 would run out if setting an equal value were silent.
    auto sub = store->CertsIsReady.subscribeTrue([&](bool) { ++ready; });
    store->RequestCookie(7, "4321");
    ASSERT_TRUE(fb::test::pumpUntil([&] { return ready == 1; }));
    store->lastDeal.set(12);
    store->RequestCookie(7, "4321");
    ASSERT_TRUE(fb::test::pumpUntil([&] { return ready == 2; }));
    EXPECT_EQ(store->lastDeal.get(), 12);
    store->RequestCookie(8, "1111");
    ASSERT_TRUE(fb::test::pumpUntil([&] { return ready == 3; }));
    EXPECT_EQ(store->lastDeal.get(), 0);
    EXPECT_EQ(store->playerID.get(), 8);
}

// Follows a login from the request through both stores to a second run. The PIN and the cookie are
// searched for in the log at the very end, so the check covers the login, the request that carries
// the cookie and the restore.
TEST_F(DataStorageTest, LoginStoresCookieAndNeverLogsSecrets) {
    const std::string token = "s3cr3t-token-value";
    stub.on("POST", "/api/login/",
            A(200, R"({"success":true})", "application/json",
              {{"Set-Cookie", "csrftoken=abc123; Path=/"},
               {"Set-Cookie", "django_vellum_ssid=" + token + "; HttpOnly; Path=/"}}));
    int ready = 0;
    auto sub = store->CertsIsReady.subscribeTrue([&](bool) { ++ready; });
    store->RequestCookie(7, "4321");
    ASSERT_TRUE(fb::test::pumpUntil([&] { return ready == 1; }));

    const auto reqs = stub.requests();
    // Exactly one request: a login by itself does not fetch the player. The later
    // waitForRequests(2) and the index 1 rest on this.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(Json::parse(reqs[0].body), Json::parse(R"({"pk":7,"password":"4321"})"));
    EXPECT_EQ(reqs[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(store->playerID.get(), 7);
    EXPECT_TRUE(store->IsUserAuthReady());
    // The cookie goes to the secret store and the player id to the plain settings. The last of
    // these checks makes sure that the cookie is not written to the plain settings too.
    EXPECT_EQ(secrets.get("UserAuthCookie"), token);
    EXPECT_EQ(settings.getInt("PlayerID"), 7);
    EXPECT_FALSE(settings.has("UserAuthCookie"));

    // The cookie goes with the next request.
    stub.on("GET", "/api/player/7/", A(200, kPlayer));
    store->LoadPlayerData();
    ASSERT_TRUE(stub.waitForRequests(2));
    EXPECT_NE(stub.requests()[1].header("Cookie").value_or("").find("django_vellum_ssid=" + token),
              std::string::npos);

    // A second run restores the login from the stores.
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->player.get() != nullptr; }));
    // Ends the first run before the second begins. The assignment alone would build the new store
    // while the old one still lived, which is not what a restart looks like.
    store.reset();
    DataStorage::Options o = fb::test::storeOptionsFor(stub);
    store = std::make_unique<DataStorage>(o, settings, secrets);
    EXPECT_TRUE(store->LoadPlayerFromPerfs());
    EXPECT_TRUE(store->IsUserAuthReady());
    EXPECT_EQ(store->playerID.get(), 7);

    EXPECT_FALSE(logs.contains(token));
    EXPECT_FALSE(logs.contains("4321"));
}

// Each case lacks one thing a login needs: a success flag that is true, the session cookie, or an
// accepted status. A cookie that comes with a success of false or null must not be kept. After
// each case the app has to look as if no login had been tried.
TEST_F(DataStorageTest, LoginThatDoesNotSucceedLeavesTheAppLoggedOut) {
    struct Case {
        StubAnswer answer;
        // An empty expectLog means that the log is not checked for that case. A missing expectMsg
        // does demand something: no message may be shown to the player.
        std::string expectLog;
        std::optional<std::string> expectMsg;
    } cases[] = {
        {A(200, R"({"success":false})", "application/json",
           {{"Set-Cookie", "django_vellum_ssid=x; Path=/"}}),
         "Response from server failed", std::nullopt},
        {A(200, R"({"success":true})", "application/json",
           {{"Set-Cookie", "csrftoken=abc; Path=/"}, {"Set-Cookie", "other=1"}}),
         "", std::nullopt},
        {A(400, "Неверный PIN", "text/plain", {}), "Error in request BadRequest",
         std::string("Неверный PIN")},
        // The plain settings refuse a null in a boolean field.
        {A(200, R"({"success":null})", "application/json",
           {{"Set-Cookie", "django_vellum_ssid=x; Path=/"}}),
         "", std::nullopt},
    };
    for (const auto& c : cases) {
        stub.on("POST", "/api/login/", c.answer);
        // Without this, waitForRequests(1) would be met at once by the request of the case before,
        // and the checks would run before this answer came.
        stub.clearRequests();
        logs.clear();
        store->msgText.set(std::nullopt);
        store->RequestCookie(7, "1");
        ASSERT_TRUE(stub.waitForRequests(1));
        // The request having reached the server says nothing about its answer. A failed login
        // gives no common signal to wait for, so the pump runs for a fixed time to let the answer
        // be handled.
        fb::test::pumpFor(150);
        EXPECT_FALSE(store->CertsIsReady.get()) << c.answer.body;
        EXPECT_EQ(store->playerID.get(), 0);
        EXPECT_FALSE(secrets.get("UserAuthCookie").has_value());
        EXPECT_FALSE(settings.has("PlayerID"));
        if (!c.expectLog.empty()) {
            EXPECT_TRUE(logs.contains(c.expectLog)) << logs.all();
        }
        EXPECT_EQ(store->msgText.get(), c.expectMsg);
    }
}

// Several Set-Cookie headers may arrive joined by commas, and an expiry date holds a comma of its
// own. In the first case the login cookie follows both kinds of comma, and its value must end at
// the semicolon, giving tok1 without the attributes.
TEST(ParseCookie, TakesTheLoginCookieOutOfJoinedHeaders) {
    struct Case {
        std::string header;
        std::optional<std::string> value;
    } cases[] = {
        {"csrftoken=abc; expires=Thu, 01 Jan 2027 00:00:00 GMT; Path=/,django_vellum_ssid=tok1; "
         "HttpOnly; Path=/",
         "tok1"},
        {"django_vellum_ssid=tok2; Path=/", "tok2"},
        {"csrftoken=abc; Path=/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        HttpResponse r;
        r.status = 200;
        r.headers = {{"Set-Cookie", c.header}};
        EXPECT_EQ(DataStorage::ParseCookie(r), c.value) << c.header;
    }
    // A response with no Set-Cookie header at all must give the same result as one whose header
    // lacks the login cookie.
    HttpResponse none;
    EXPECT_EQ(DataStorage::ParseCookie(none), std::nullopt);
}

// Shows how a failed status turns into text for the player. A 400 shows the server's own words
// unchanged, line breaks included. Other codes give a general text with the code's name, or its
// number where there is no name, as with 418. For 429 a Retry-After in seconds adds the waiting
// time (42 gives "Повторите через 42 с."), while one in date form adds nothing.
TEST_F(DataStorageTest, ErrorCheckPutsEveryFailureIntoMsgText) {
    struct Case {
        StubAnswer answer;
        std::string msg;
    } cases[] = {
        {A(404, "nope"), "Ошибка HTTP NotFound"},
        {A(418, "teapot"), "Ошибка HTTP 418"},
        {A(500, "oops"), "Ошибка HTTP InternalServerError"},
        {A(400, "Нельзя: \"причина\"\nвторая строка"), "Нельзя: \"причина\"\nвторая строка"},
        // A held-back address: its text, and when to try again.
        {fb::test::answer(429, "Слишком много попыток.", {{"Retry-After", "42"}}, "text/plain"),
         "Слишком много попыток. Повторите через 42 с."},
        {fb::test::answer(429, "Подождите.", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
         "Подождите."},
        {fb::test::answer(429, "", {{"Retry-After", "3"}}), "Ошибка HTTP 429 Повторите через 3 с."},
    };
    store->playerID.forceSet(7);
    for (const auto& c : cases) {
        stub.on("GET", "/api/player/7/", c.answer);
        // Emptying the message before subscribing keeps subscribePresent from delivering the last
        // case's text, so heard starts at 0 and reaches 1 just for this answer.
        store->msgText.set(std::nullopt);
        int heard = 0;
        auto sub = store->msgText.subscribePresent([&](const OptText&) { ++heard; });
        logs.clear();
        store->LoadPlayerData();
        ASSERT_TRUE(fb::test::pumpUntil([&] { return heard == 1; })) << c.msg;
        // The message goes out once per failure, and the player stays unset, so a listener waiting
        // for a player hears nothing of an error.
        EXPECT_EQ(store->msgText.get(), c.msg);
        EXPECT_EQ(store->player.get(), nullptr);
        EXPECT_TRUE(logs.contains("Error while make http request code=")) << logs.all();
        EXPECT_TRUE(logs.contains(c.answer.body));
    }
}

// A request that gets no answer tells the player why in the app's own words, in the app's
// language; the client's own text goes to the log only.
TEST_F(DataStorageTest, TransportFailureIsReportedInTheAppsLanguageAndNothingElseHappens) {
    // Three ways to get no answer: a port that refuses the connection, a name under .invalid,
    // which is reserved so that it does not resolve, and the stub itself with its certificate
    // authority left out of the options, which fails the TLS handshake.
    struct Case {
        std::string host;
        std::string ru, en;
    } cases[] = {
        {"127.0.0.1:1", "сервер не принимает соединение", "the server refuses the connection"},
        {"no-such-host.invalid", "сервер не найден", "the server was not found"},
        {stub.host(), "не удалось установить защищённое соединение с сервером",
         "a secure connection to the server could not be made"},
    };
    // The stub's certificate is trusted by no one here.
    for (const char* lang : {"ru", "en"}) {
        // The language is shared by the whole process, and installing it can fail, hence the
        // ASSERT. Russian is put back at the end because other tests compare Russian texts.
        ASSERT_TRUE(installLanguage(lang));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.host + " " + lang);
            DataStorage::Options o;
            o.apiHost = c.host;
            o.cookieDomain = "127.0.0.1";
            // A new store for each case starts with no message, so the wait for msgText cannot be
            // met by the failure before it.
            store = std::make_unique<DataStorage>(o, settings, secrets);
            logs.clear();
            bool called = false;
            store->LoadOtherPlayerInfo(3, [&](const PlayerPtr&) { called = true; });
            // The longer limit leaves room for a name lookup or a connection attempt that is slow
            // to fail.
            ASSERT_TRUE(
                fb::test::pumpUntil([&] { return store->msgText.get().has_value(); }, 10000));
            const std::string request = "(GET https://" + c.host + "/api/player/3/)";
            EXPECT_EQ(*store->msgText.get(),
                      std::string(lang) == "ru"
                          ? "Ошибка оброботки запроса " + c.ru + " " + request
                          : "Request failed: " + c.en + " " + request);
            EXPECT_FALSE(called);
            // The client's own account of it stays in the log.
            EXPECT_TRUE(logs.contains(request)) << logs.all();
        }
    }
    ASSERT_TRUE(installLanguage("ru"));
}

// A lost connection after the server read an apply must not apply it a second time.
TEST_F(DataStorageTest, DroppedApplyReachesTheServerOnceAndIsReported) {
    // The dropper takes each request and gives no answer, so the client cannot know whether the
    // change was made. Two different POSTs are used to show that the rule is not peculiar to the
    // apply.
    fb::test::DroppingHttpsServer dropper;
    DataStorage::Options o;
    o.apiHost = dropper.host();
    o.http.extraCaFile = dropper.caFile();
    store = std::make_unique<DataStorage>(o, settings, secrets);
    bool called = false;
    store->ApplyTransition("Init", [&](const CharacterPtr&) { called = true; });
    store->RequestCookie(3, "1234");
    ASSERT_TRUE(fb::test::pumpUntil([&] { return dropper.requests().size() == 2; }));
    // Two requests have arrived by now, one of each kind. The extra time gives a resend the chance
    // to show up; it would raise one of the counts or the total above what is expected.
    fb::test::pumpFor(400);
    EXPECT_EQ(dropper.count("POST", "/api/character/transitions/Init/apply/"), 1u);
    EXPECT_EQ(dropper.count("POST", "/api/login/"), 1u);
    EXPECT_EQ(dropper.requests().size(), 2u);
    ASSERT_TRUE(store->msgText.get().has_value());
    // rfind with position 0 tests for a prefix: the reason that follows depends on how the
    // connection broke and is left open.
    EXPECT_EQ(store->msgText.get()->rfind("Ошибка оброботки запроса ", 0), 0u);
    EXPECT_FALSE(called);
    EXPECT_FALSE(store->CertsIsReady.get());
}

// After a restart only the saved cookie proves the login; it must reach the API host even when
// no cookie domain was configured.
TEST_F(DataStorageTest, RestoredLoginWithOnlyTheApiHostSendsTheCookie) {
    // The options leave cookieDomain unset on purpose, so the store has to derive it from apiHost.
    // A domain that did not match the host would make the client hold the cookie back, and the
    // player would be asked for without a login.
    DataStorage::Options o;
    o.apiHost = stub.host();
    o.http.extraCaFile = stub.caFile();
    settings.setInt("PlayerID", 7);
    secrets.set("UserAuthCookie", "restored-token");
    store = std::make_unique<DataStorage>(o, settings, secrets);
    ASSERT_TRUE(store->LoadPlayerFromPerfs());
    stub.on("GET", "/api/player/7/", A(200, kPlayer));
    store->LoadPlayerData();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->player.get() != nullptr; }));
    // The whole header is compared, so the restored cookie must be there and be the only one.
    EXPECT_EQ(stub.requests().at(0).header("Cookie"), "django_vellum_ssid=restored-token");
}

// The port is cut off and the name put in lower case. A name of three or more labels then loses
// its first one and gains a leading dot: api.game.example.org:8443 gives .game.example.org. A name
// of one or two labels stays whole, since its parent would be too wide or empty. IP addresses are
// not split at their dots, and an IPv6 address loses its brackets.
TEST(CookieDomain, IsTheParentDomainOfTheApiHost) {
    struct Case {
        std::string apiHost, domain;
    };
    for (const Case& c : {Case{"game.example.org", ".example.org"},
                          Case{"api.game.example.org:8443", ".game.example.org"},
                          Case{"example.org", "example.org"}, Case{"localhost:8443", "localhost"},
                          Case{"127.0.0.1:9000", "127.0.0.1"}, Case{"[::1]:9000", "::1"},
                          Case{"GAME.Example.ORG", ".example.org"}}) {
        EXPECT_EQ(DataStorage::DefaultCookieDomain(c.apiHost), c.domain) << c.apiHost;
    }
}

// The result says whether a full login was restored, not whether anything was read: with an id but
// no cookie it is false, and yet the player id is already set to 9.
TEST_F(DataStorageTest, RestoreWithPlayerButNoCookie) {
    settings.setInt("PlayerID", 9);
    EXPECT_FALSE(store->LoadPlayerFromPerfs());
    EXPECT_EQ(store->playerID.get(), 9);
    EXPECT_FALSE(store->IsUserAuthReady());
}

// The saved text is cut off in the middle of a record. It must be removed from the settings, so
// that the next start does not meet it again, and must not be announced as an update.
TEST_F(DataStorageTest, DamagedStoredFeatureTypesAreDiscarded) {
    settings.setString("FeaturesTypes", "[{\"pk\":1,\"name\":");
    int updates = 0;
    auto sub = store->featureTypes.updated.subscribe([&] { ++updates; });
    EXPECT_FALSE(store->LoadPlayerFromPerfs());
    EXPECT_FALSE(settings.has("FeaturesTypes"));
    EXPECT_TRUE(logs.contains("feature types"));
    EXPECT_EQ(updates, 0);

    settings.setString("FeaturesTypes", R"([{"pk":1,"name":"Credits","integer":true}])");
    // The return value is ignored here because it speaks of the login, and there is none; the
    // feature types are restored all the same. They can then be found by name.
    store->LoadPlayerFromPerfs();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(store->featureTypes.TryByName("Credits") != nullptr);
}

// The answer is saved as received, not written out anew from the parsed records, which is why the
// texts are compared directly. LoadPlayerFromPerfs reads the same settings key at the next start.
TEST_F(DataStorageTest, FeatureTypesLoadStoresTheBody) {
    const std::string body =
        R"([{"pk":1,"name":"Skill"},{"pk":2,"name":"Credits","integer":true}])";
    stub.on("GET", "/api/character/feature-types/", A(200, body));
    int updates = 0;
    auto sub = store->featureTypes.updated.subscribe([&] { ++updates; });
    store->LoadFeatureTypes();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return updates == 1; }));
    EXPECT_EQ(settings.getString("FeaturesTypes"), body);
}

TEST_F(DataStorageTest, EveryCharacterLoadNotifiesAndBadAnswersPublishNothing) {
    loadCharacter(characterJson(12, "Гор"));
    int heard = 0;
    // subscribePresent delivers the record already held before it returns, so the count starts at
    // 1 and the next load makes it 2.
    auto sub = store->character.subscribePresent([&](const CharacterPtr&) { ++heard; });
    ASSERT_EQ(heard, 1);
    const auto held = store->character.get();
    // The answer is the same as before, and still the load must publish: a listener may be waiting
    // for the load itself rather than for a difference.
    store->LoadCharacterData();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return heard == 2; }));
    EXPECT_EQ(store->msgProgress.get(), std::string("Персонаж Гор загружен"));
    const auto latest = store->character.get();
    EXPECT_NE(latest, held); // a load replaces the record wholesale

    // The bad bodies fail at different depths: not JSON, an object left open, an array in place of
    // an object, a pk of the wrong type, a pk that does not fit, and bytes that are not UTF-8. The
    // number 4294967296 is 2 to the power 32; cut down to 32 bits it would pass as 0, so the range
    // has to be checked.
    const char* bad[] = {"garbage",
                         R"({"pk":12,"name":"Гор")",
                         R"([{"pk":12}])",
                         R"({"pk":"twelve"})",
                         R"({"pk":4294967296})",
                         "{\"pk\":12,\"name\":\"\xff\xfe\"}"};
    for (const char* body : bad) {
        stub.on("GET", "/api/character/12/", A(200, body));
        bool called = false;
        stub.clearRequests();
        // Each body must produce its own log line. With the old lines left in, the wait below
        // would end at once from the second body on, before the answer was handled.
        logs.clear();
        store->LoadCharacterData([&](const CharacterPtr&) { called = true; });
        ASSERT_TRUE(stub.waitForRequests(1));
        ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("Can`t parse server answer"); }))
            << body;
        EXPECT_FALSE(called);
    }
    // Ten thousand open brackets, none closed. A reader that calls itself for each level could use
    // up the stack here; the answer must end as an ordinary parse failure.
    std::string deep(10000, '[');
    stub.on("GET", "/api/character/12/", A(200, deep));
    logs.clear();
    store->LoadCharacterData();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("Can`t parse server answer"); }));
    // Still 2, counted over all the bad answers together, and the last good record is still the
    // one held. A broken answer thus never takes away what the player already sees.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(store->character.get(), latest);
    EXPECT_EQ(store->character.get()->name, std::optional<std::string>("Гор"));
}

// A subscriber gets a text at once: "Неизвестно" for key 0, which stands for no character and asks
// the server nothing, and the placeholder for a key not yet loaded. The name follows when it
// arrives. The second subscriber to 34 comes while the request is out and must join it rather than
// send another.
TEST_F(DataStorageTest, NameCacheMakesOneRequestPerKey) {
    stub.on("GET", "/api/character/34/", A(200, characterJson(34, "Лиса")));
    std::vector<std::string> first, second, zero;
    auto z = store->NameCharChacheSubscribe(0, [&](const std::string& n) { zero.push_back(n); });
    auto a = store->NameCharChacheSubscribe(34, [&](const std::string& n) { first.push_back(n); });
    auto b = store->NameCharChacheSubscribe(34, [&](const std::string& n) { second.push_back(n); });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return second.size() == 2; }));
    EXPECT_EQ(zero, (std::vector<std::string>{"Неизвестно"}));
    EXPECT_EQ(first, (std::vector<std::string>{"Загрузка...", "Лиса"}));
    EXPECT_EQ(second, (std::vector<std::string>{"Загрузка...", "Лиса"}));
    EXPECT_EQ(requestsTo("GET", "/api/character/34/"), 1u);
    // The total is checked beside the count for key 34, because a request for key 0 would go to
    // another path and show up only here.
    EXPECT_EQ(stub.requests().size(), 1u);

    // A failed fetch leaves the placeholder for later subscribers.
    stub.on("GET", "/api/character/35/", A(404, ""));
    std::vector<std::string> failed;
    auto c = store->NameCharChacheSubscribe(35, [&](const std::string& n) { failed.push_back(n); });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->msgText.get().has_value(); }));
    std::vector<std::string> later;
    // The later subscriber gets the placeholder before the call returns, so no pump is needed. The
    // failure is not delivered as a name; the player learns of it through msgText.
    auto d = store->NameCharChacheSubscribe(35, [&](const std::string& n) { later.push_back(n); });
    EXPECT_EQ(later, (std::vector<std::string>{"Загрузка..."}));
}

// Two features share resource 5 and both must take the new value, while the one with resource 6
// stays. Unlike a load, which replaces the record, this changes the held record itself and then
// publishes the same pointer again, so code that holds the pointer sees the change.
TEST_F(DataStorageTest, SetFeatureChangesEveryFeatureWithTheResourceOnTheHeldRecord) {
    loadCharacter(characterJson(
        12, "Гор",
        R"([{"pk":1,"name":"Contact","value":"EMPTY","resource":5},{"pk":2,"name":"Contact","value":"EMPTY","resource":5},{"pk":3,"name":"File","value":"x","resource":6}])"));
    const auto held = store->character.get();
    int heard = 0;
    // This subscription calls back at once with the held record, so the count is 1 before the
    // request and 2 after its answer.
    auto sub = store->character.subscribe([&](const CharacterPtr&) { ++heard; });
    stub.on("POST", "/api/character/12/set_feature/", A(200, R"({"resource":5,"value":"34"})"));
    SetFeatureDesc d;
    d.resource = 5;
    d.value = "34";
    store->SetFeature(d);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return heard == 2; }));
    EXPECT_EQ(store->character.get(), held);
    EXPECT_EQ((*held->features)[0]->value, std::optional<std::string>("34"));
    EXPECT_EQ((*held->features)[1]->value, std::optional<std::string>("34"));
    EXPECT_EQ((*held->features)[2]->value, std::optional<std::string>("x"));
    EXPECT_EQ(Json::parse(stub.requests().back().body),
              Json::parse(R"({"resource":5,"value":"34"})"));

    // A null answer changes nothing and publishes nothing, but is logged.
    stub.on("POST", "/api/character/12/set_feature/", A(200, "null"));
    logs.clear();
    store->SetFeature(d);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("Feature set null"); }));
    EXPECT_EQ(heard, 2);

    // So is an answer that does not parse at all.
    stub.on("POST", "/api/character/12/set_feature/", A(200, "<html>oops</html>"));
    logs.clear();
    store->SetFeature(d);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("Can`t parse server answer"); }));
    // The log must hold the body as it came, next to the general parse error, so that a broken
    // answer can be told from the log.
    EXPECT_TRUE(logs.contains("Feature set <html>oops</html>")) << logs.all();
    EXPECT_EQ(heard, 2);
}

class TransitionsTest : public DataStorageTest {
protected:
    // Registers the list and waits for the callback, so that the keys are known when it returns.
    // This has to come before TransitionListSubscribe, which throws on a key that is not in the
    // list.
    void loadList(const std::string& body) {
        stub.on("GET", "/api/character/transitions/", A(200, body));
        bool done = false;
        store->LoadTransitions([&] { done = true; });
        ASSERT_TRUE(fb::test::pumpUntil([&] { return done; }));
    }
};

TEST_F(TransitionsTest, OneRequestForTwoSubscribersThenCachedUntilDropped) {
    // The list entry and the details carry the same last_modified. The details must be delivered
    // nonetheless; a rule of strictly newer, as the list merge has it, would leave the subscribers
    // waiting.
    loadList(
        R"([{"key":"Lock-Open-7","title":"Открыть","last_modified":"2026-12-01T10:00:00Z","components":[]}])");
    stub.on(
        "GET", "/api/character/transitions/Lock-Open-7/",
        A(200,
          R"({"key":"Lock-Open-7","last_modified":"2026-12-01T10:00:00Z","components":[{"title":"Ключ","type":"PRE_CONDITION","condition_passed":true}]})"));
    int a = 0, b = 0;
    auto sa = store->TransitionListSubscribe("Lock-Open-7", [&](const TransitionPtr& t) {
        EXPECT_TRUE(t->AllPassed());
        ++a;
    });
    // The first request is still out, because nothing has been pumped since it was sent. This
    // subscriber is served by the same answer, and the log says so.
    auto sb = store->TransitionListSubscribe("Lock-Open-7", [&](const TransitionPtr&) { ++b; });
    EXPECT_TRUE(logs.contains("Lock-Open-7 already requested"));
    ASSERT_TRUE(fb::test::pumpUntil([&] { return a == 1 && b == 1; }));
    EXPECT_EQ(requestsTo("GET", "/api/character/transitions/Lock-Open-7/"), 1u);

    int c = 0;
    auto sc = store->TransitionListSubscribe("Lock-Open-7", [&](const TransitionPtr&) { ++c; });
    EXPECT_EQ(c, 1); // loaded: delivered before subscribe returns
    fb::test::pumpFor(50);
    EXPECT_EQ(requestsTo("GET", "/api/character/transitions/Lock-Open-7/"), 1u);

    // Dropping the loaded details makes the next subscriber ask the server again, which is the
    // second request counted below. The key itself stays listed; otherwise the subscribe after it
    // would throw.
    store->TransitionDropCompanents();
    auto sd = store->TransitionListSubscribe("Lock-Open-7", [](const TransitionPtr&) {});
    ASSERT_TRUE(fb::test::pumpUntil(
        [&] { return requestsTo("GET", "/api/character/transitions/Lock-Open-7/") == 2; }));
    EXPECT_THROW((void)store->TransitionListSubscribe("Nope", [](const TransitionPtr&) {}),
                 NotFoundError);
}

TEST_F(TransitionsTest, DetailsWithoutComponentsAreNotRequestedOnEveryResubscribe) {
    loadList(R"([{"key":"Get-Warrior-Shoot-1","last_modified":"2026-12-01T10:00:00Z"}])");
    stub.on("GET", "/api/character/transitions/Get-Warrior-Shoot-1/",
            A(200, R"({"key":"Get-Warrior-Shoot-1","components":[]})"));
    // Re-subscribes on every replacement, as a list that rebuilds itself does.
    SubscriptionSet disps;
    int delivered = 0;
    // Each delivery of details replaces the record, and each replacement subscribes anew. If an
    // empty component list were taken to mean "not loaded yet", every round would send a request
    // whose answer starts the next round, without end. An empty list has to count as loaded.
    std::function<void()> rebuild = [&] {
        // The old subscription goes before the new one is made, so the set holds one at a time and
        // a delivery is not counted twice.
        disps.dispose();
        disps += store->TransitionListSubscribe("Get-Warrior-Shoot-1",
                                                [&](const TransitionPtr&) { ++delivered; });
    };
    auto onReplace = store->transitions.subscribeReplaced(
        [&](const std::string&, const TransitionPtr&) { rebuild(); });
    // The replacement listener hears later replacements, not the entry already in the list, so the
    // first round is started by hand.
    rebuild();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return delivered >= 1; }));
    fb::test::pumpFor(200);
    EXPECT_EQ(requestsTo("GET", "/api/character/transitions/Get-Warrior-Shoot-1/"), 1u);
}

TEST_F(TransitionsTest, ListMergeKeepsNewerRecords) {
    // The held entry is at half a second past ten, and the lists below probe the comparison around
    // it. Times must be compared as instants, not as text: 12:00:00.500+02:00 is the same moment
    // as 10:00:00.5Z.
    loadList(R"([{"key":"Init","title":"old","last_modified":"2026-12-01T10:00:00.5Z"}])");
    std::vector<std::string> heard;
    auto sub = store->transitions.subscribe([&](const auto& c) {
        heard.push_back(std::string(c.kind == ChangeKind::Add ? "add " : "replace ") +
                        c.value->title.value_or(""));
    });
    // Older, and equal written with another offset: nothing changes.
    loadList(R"([{"key":"Init","title":"older","last_modified":"2026-12-01T09:00:00Z"},
                 {"key":"Init","title":"same","last_modified":"2026-12-01T12:00:00.500+02:00"}])");
    EXPECT_TRUE(heard.empty());
    // The new time is later by 0.0000001 s, that is 100 nanoseconds. A comparison cut to
    // microseconds would see the two as equal and lose the newer record. The key not held before
    // is added without any comparison.
    loadList(R"([{"key":"Init","title":"newer","last_modified":"2026-12-01T10:00:00.5000001Z"},
                 {"key":"Quest-1","title":"q"}])");
    EXPECT_EQ(heard, (std::vector<std::string>{"replace newer", "add q"}));
}

TEST_F(TransitionsTest, ApplySendsOnlyTheKeyAndReloadsTheCharacter) {
    loadCharacter(characterJson(12, "Гор"));
    stub.on("POST", "/api/character/transitions/Init/apply/", A(200, R"({"ok":1})"));
    // Takes the place of the answer that loadCharacter registered, so the reload after the apply
    // brings a character with the new feature. The apply's own answer is not a character; the
    // callback gets the reloaded one.
    stub.on("GET", "/api/character/12/",
            A(200, characterJson(12, "Гор", R"([{"pk":9,"name":"Inited"}])")));
    CharacterPtr got;
    store->ApplyTransition("Init", [&](const CharacterPtr& c) { got = c; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return got != nullptr; }));
    EXPECT_TRUE(got->isFeature("Inited"));
    EXPECT_EQ(store->character.get(), got);
    const auto reqs = stub.requests();
    // The reload is the last request, so the apply is the one before it. Of the four recorded
    // (player, character, apply, character) this picks index 2.
    const auto& apply = reqs[reqs.size() - 2];
    EXPECT_EQ(apply.path, "/api/character/transitions/Init/apply/");
    EXPECT_EQ(apply.body, R"({"key":"Init"})");
    EXPECT_TRUE(logs.contains("Apply tranistion Init"));

    // A refused apply shows the server's text and reloads nothing.
    stub.on("POST", "/api/character/transitions/Init/apply/", A(400, "Условия не выполнены"));
    bool called = false;
    // Cleared so that the count of 1 at the end can mean just the refused POST, with no reload
    // after it.
    stub.clearRequests();
    store->ApplyTransition("Init", [&](const CharacterPtr&) { called = true; });
    ASSERT_TRUE(fb::test::pumpUntil([&] {
        return store->msgText.get() == std::optional<std::string>("Условия не выполнены");
    }));
    fb::test::pumpFor(100);
    EXPECT_FALSE(called);
    EXPECT_EQ(stub.requests().size(), 1u);
}

// Builds on the character fixture with deals between character 12, the one loadCharacter loads,
// and character 34.
class DealsTest : public DataStorageTest {
protected:
    // The timestamp decides whether a copy replaces the held one, and the price serves the tests
    // as a mark that tells which copy is held.
    static std::string deal(int pk, const std::string& ts, int price = 0) {
        return R"({"pk":)" + std::to_string(pk) + R"(,"initiator":12,"acceptor":34,"price":)" +
               std::to_string(price) + R"(,"status":0,"last_modified":")" + ts + R"("})";
    }
    // RequestDeals is called without a callback here, so the wait ends when the field name
    // last_modified turns up in the log, which was cleared just before. Pass a body with at least
    // one deal in it.
    void requestDeals(const std::string& body) {
        stub.on("GET", "/api/character/deals/", A(200, body));
        stub.clearRequests();
        logs.clear();
        store->RequestDeals();
        ASSERT_TRUE(stub.waitForRequests(1));
        ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("last_modified"); }));
    }
};

TEST_F(DealsTest, ListMergeAndRefreshOrder) {
    requestDeals("[" + deal(1, "2026-12-01T10:00:00Z") + "," + deal(2, "2026-12-01T10:00:00Z") +
                 "]");
    ASSERT_EQ(store->deals.size(), 2u);
    const auto first = store->deals[0];
    std::vector<std::string> order;
    auto s1 = store->deals.subscribe([&](const auto& c) {
        order.push_back(c.kind == ChangeKind::Add ? "deals add" : "deals replace");
    });
    // The same time with another price: the list entry must be ignored. A price alone does not
    // make a copy newer.
    requestDeals("[" + deal(1, "2026-12-01T10:00:00Z", 99) + "]");
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(store->deals[0], first);

    store->lastDeal.forceSet(first->pk);
    auto s2 = store->lastDeal.subscribe([&](std::int32_t) { order.push_back("lastDeal"); });
    auto s3 = store->dealsUpdated.subscribe([&](bool) { order.push_back("dealsUpdated"); });
    // Subscribing to lastDeal and dealsUpdated delivers their current values at once. Those two
    // entries are dropped here so that the order below holds just what the refresh causes.
    order.clear();
    stub.on("GET", "/api/character/deals/1/", A(200, deal(1, "2026-12-01T10:00:01Z", 5)));
    store->RefreshDeal(1, [&](const DealPtr& d) {
        order.push_back("onDone");
        EXPECT_EQ(d->price, 5);
    });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return order.size() == 4; }));
    // The list changes before lastDeal is announced, so a listener that looks the deal up on that
    // signal finds the new copy. The caller's own callback comes last, when all listeners have
    // been told.
    EXPECT_EQ(order,
              (std::vector<std::string>{"deals replace", "lastDeal", "dealsUpdated", "onDone"}));

    order.clear();
    logs.clear();
    bool called = false;
    // The stub still gives the copy that is now held, so its time is equal and nothing may happen.
    // The callback stays silent too: a caller of RefreshDeal cannot count on hearing back.
    store->RefreshDeal(1, [&](const DealPtr&) { called = true; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return logs.contains("Deal not updaed"); }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(order.empty());

    stub.on("GET", "/api/character/deals/77/", A(200, deal(77, "2026-12-01T10:00:01Z")));
    // A refresh replaces a deal that is held; it does not add one. Deal 77 is not in the list, so
    // its answer ends as a log line.
    store->RefreshDeal(77);
    ASSERT_TRUE(fb::test::pumpUntil(
        [&] { return logs.contains("Can`t refresh deal: Deal 77 not notfound"); }));
}

// Every answer that carries a deal goes through the same rule: the held record is replaced only
// by a strictly newer copy (a created deal also by an equally new one), and records already
// handed out are never changed.
TEST_F(DealsTest, OnlyANewerCopyReplacesTheHeldDeal) {
    loadCharacter(characterJson(12, "Гор"));
    struct Case {
        const char* name;
        const char* answer; // last_modified of the server's copy; the held one is 10:00:05
        bool replaced;
    };
    const Case cases[] = {
        {"older", "2026-12-01T10:00:00Z", false},
        {"same", "2026-12-01T10:00:05Z", false},
        {"newer", "2026-12-01T10:00:09Z", true},
    };
    for (const Case& c : cases) {
        for (const std::string how : {"refresh", "reread", "create"}) {
            SCOPED_TRACE(std::string(c.name) + " " + how);
            // Each of the nine rounds uses a deal of its own, numbered 1 to 9. Earlier deals stay
            // in the list although each new list names a single one, so the merge does not remove
            // what it does not mention, and deal pk sits at index pk - 1.
            const int pk = static_cast<int>(store->deals.size()) + 1;
            requestDeals("[" + deal(pk, "2026-12-01T10:00:05Z", 1) + "]");
            const DealPtr held = store->HeldDeal(pk);
            ASSERT_TRUE(held);
            // Puts the deal on show, so that a replacement by refresh or reread is announced
            // through lastDeal and can be counted.
            store->lastDeal.forceSet(pk);
            const std::string path = "/api/character/deals/" + std::to_string(pk) + "/";
            stub.on("GET", path, A(200, deal(pk, c.answer, 2)));
            stub.on("POST", "/api/character/deals/", A(200, deal(pk, c.answer, 2)));
            int notified = 0;
            auto sub = store->lastDeal.subscribe([&](std::int32_t) { ++notified; });
            // The subscription has just called back with the current value; the count starts after
            // that.
            notified = 0;
            std::optional<bool> changed;
            bool done = false;
            if (how == "refresh") {
                store->RefreshDeal(pk, [&](const DealPtr&) { done = true; });
                // RefreshDeal calls back only when the copy was taken, so the wait also accepts
                // the log line that says it was not. requestDeals cleared the log, so that line
                // belongs to this round.
                ASSERT_TRUE(
                    fb::test::pumpUntil([&] { return done || logs.contains("Deal not updaed"); }));
            } else if (how == "reread") {
                // Unlike RefreshDeal, this answers in both cases and says whether the held deal
                // changed. HeldIsNewer, asked about the copy taken before the call, must agree
                // with it.
                store->RereadDeal(pk, held, [&](bool ch) { changed = ch; });
                ASSERT_TRUE(fb::test::pumpUntil([&] { return changed.has_value(); }));
                EXPECT_EQ(*changed, c.replaced);
                EXPECT_EQ(store->HeldIsNewer(*held), c.replaced);
            } else {
                store->CreateDeal(34, 2, [&](const DealPtr&) { done = true; });
                ASSERT_TRUE(fb::test::pumpUntil([&] { return done; }));
            }
            // A created deal is put on show also when the held copy stays.
            const bool takes = c.replaced || (how == "create" && std::string(c.name) == "same");
            EXPECT_EQ(store->HeldDeal(pk) != held, takes);
            EXPECT_EQ(store->HeldDeal(pk)->price, takes ? 2 : 1);
            // Creating a deal notifies once in all three cases, because the deal is put on show
            // regardless. The other two notify just when the copy was replaced, as with 10:00:09
            // against the held 10:00:05.
            EXPECT_EQ(notified, takes || how == "create" ? 1 : 0);
            EXPECT_EQ(held->price, 1);
            EXPECT_EQ(store->GetDealIdx(pk), pk - 1);
            logs.clear();
        }
    }
}

// Needs the loaded character: CreateDeal is given the acceptor and the price, and the initiator 12
// comes from the held character.
TEST_F(DealsTest, OperationBodiesAndAcceptance) {
    loadCharacter(characterJson(12, "Гор"));
    stub.on("POST", "/api/character/deals/", A(200, deal(5, "2026-12-01T10:00:00Z", 10)));
    DealPtr created;
    store->CreateDeal(34, 10, [&](const DealPtr& d) { created = d; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return created != nullptr; }));
    EXPECT_EQ(store->lastDeal.get(), 5);
    EXPECT_EQ(store->DealOnShow(), created);
    EXPECT_EQ(store->deals[store->deals.size() - 1], created);
    EXPECT_EQ(Json::parse(stub.requests().back().body),
              Json::parse(R"({"initiator":12,"acceptor":34,"price":10})"));

    stub.on("POST", "/api/character/deal-operations/", A(201, "{}"));
    // The description has no pk set, so the address ends in 0. The two answers, 201 with an empty
    // object and 204 with no body, must both count as success.
    stub.on("DELETE", "/api/character/deal-operations/0/", A(204, ""));
    DealOperationDesc op;
    op.deal = 5;
    op.buyer = 34;
    op.operation = "Trade";
    op.feature = 3;
    op.resource = 8;
    int done = 0;
    store->AddDealOperation(op, [&] { ++done; });
    store->RemoveDealOperation(op, [&] { ++done; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return done == 2; }));
    for (const auto& r : stub.requests()) {
        if (r.method == "POST" && r.path == "/api/character/deal-operations/") {
            // Adding sends the five fields that were set and leaves out the rest; a removal sends
            // the whole record, unset fields included, which makes nine keys.
            EXPECT_EQ(keysOf(r.body),
                      (std::set<std::string>{"deal", "buyer", "operation", "feature", "resource"}));
        }
        if (r.method == "DELETE") { // the full record, every key
            EXPECT_EQ(keysOf(r.body).size(), 9u);
        }
    }

    stub.on(
        "PUT", "/api/character/deals/5/",
        A(200,
          R"({"pk":5,"price":-3,"initiator_accepted":true,"acceptor_accepted":true,"status":2})"));
    // The subscription itself counts as the first update, so the accept brings the count to 2 and
    // the price change after it to 3.
    int updated = 0;
    auto sub = store->dealsUpdated.subscribe([&](bool) { ++updated; });
    store->DealAccept();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return updated == 2; }));
    // The accept names the terms it accepts: the deal on show as the player saw it.
    EXPECT_EQ(Json::parse(stub.requests().back().body),
              Json::parse(R"({"accept":true,"last_modified":"2026-12-01T10:00:00Z"})"));
    // A new record with the answer's price is on show; the published one is left as it was.
    const DealPtr priced = store->DealOnShow();
    ASSERT_NE(priced, created);
    EXPECT_EQ(priced->price, -3);
    // The answer says that both sides accepted and that the status is 2, yet just the price is
    // taken over. The rest stays as it was, the time included, so a later copy from the server is
    // still judged against the old last_modified.
    EXPECT_FALSE(priced->initiator_accepted);
    EXPECT_EQ(priced->status, DealStatus::Created);
    EXPECT_EQ(priced->last_modified, created->last_modified);
    EXPECT_EQ(created->price, 10);
    // The stub still answers with a price of -3, so this part looks at the request alone: a new
    // price goes out with accept set to false.
    store->UpdateDealPrice(7);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return updated == 3; }));
    EXPECT_EQ(Json::parse(stub.requests().back().body),
              Json::parse(R"({"price":7,"accept":false})"));
}

// The list may bring a new deal before the answer that created it arrives.
TEST_F(DealsTest, ACreatedDealAlreadyListedIsHeldOnce) {
    loadCharacter(characterJson(12, "Гор"));
    StubAnswer created = A(200, deal(5, "2026-12-01T10:00:00Z", 10));
    // The delay holds the answer back long enough for the list below to arrive first, which is the
    // order this test is about.
    created.delay = std::chrono::milliseconds(300);
    stub.on("POST", "/api/character/deals/", created);
    DealPtr got;
    store->CreateDeal(34, 10, [&](const DealPtr& d) { got = d; });
    // The player, the character and the create request: the third must have reached the stub
    // before requestDeals clears the record and starts its own count.
    ASSERT_TRUE(stub.waitForRequests(3));
    requestDeals("[" + deal(5, "2026-12-01T10:00:00Z", 10) + "]");
    ASSERT_EQ(store->deals.size(), 1u);
    ASSERT_TRUE(fb::test::pumpUntil([&] { return got != nullptr; }));
    EXPECT_EQ(store->deals.size(), 1u);
    EXPECT_EQ(store->GetDealIdx(5), 0);
    EXPECT_EQ(store->lastDeal.get(), 5);
    // The answer is as new as the listed copy. It must end in the entry that is already there, and
    // the caller must get the very record that the list holds, not a twin beside it.
    EXPECT_EQ(got, store->deals[0]);
}

// The player may switch to another deal while a price answer is on its way. The answer is
// published as a new record of the deal it was sent for; records already handed out stay as
// they were.
TEST_F(DealsTest, APriceAnswerGoesIntoTheDealItWasSentFor) {
    requestDeals("[" + deal(1, "2026-12-01T10:00:00Z", 1) + "," +
                 deal(2, "2026-12-01T10:00:00Z", 2) + "]");
    const DealPtr first = store->deals[0];
    const DealPtr second = store->deals[1];
    // The three subscriptions write into one list, so the order between different signals can be
    // checked, not just their number.
    std::vector<std::string> order;
    auto s1 = store->deals.subscribe([&](const auto& c) {
        order.push_back(c.kind == ChangeKind::Add ? "deals add"
                                                  : "deals replace " + std::to_string(c.index));
    });
    auto s2 = store->lastDeal.subscribe(
        [&](std::int32_t pk) { order.push_back("lastDeal " + std::to_string(pk)); });
    auto s3 = store->dealsUpdated.subscribe([&](bool) { order.push_back("dealsUpdated"); });
    struct Case {
        const char* name;
        bool switchAway; // another deal is put on show before the answer arrives
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"still on show", false, {"deals replace 0", "lastDeal 1", "dealsUpdated"}},
        {"another on show", true, {"lastDeal 2", "deals replace 0", "dealsUpdated"}},
    };
    int price = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->lastDeal.forceSet(1);
        // Raised before use, so the rounds use 51 and 52, and the price sent below equals the one
        // answered. The answer has no last_modified; a price answer is taken without comparing
        // times.
        StubAnswer priced = A(200, R"({"pk":1,"price":)" + std::to_string(++price) + "}");
        priced.delay = std::chrono::milliseconds(300);
        stub.on("PUT", "/api/character/deals/1/", priced);
        stub.clearRequests();
        const DealPtr before = store->HeldDeal(1);
        store->UpdateDealPrice(price);
        // The request must be out before the switch. UpdateDealPrice works on the deal on show,
        // and the point is an answer whose deal changed places after sending.
        ASSERT_TRUE(stub.waitForRequests(1));
        order.clear();
        if (c.switchAway)
            store->lastDeal.forceSet(2);
        ASSERT_TRUE(fb::test::pumpUntil([&] { return order.size() == c.heard.size(); }));
        // The wait ended at the expected number of entries; the extra time lets a surplus one show
        // up in the comparison.
        fb::test::pumpFor(50);
        EXPECT_EQ(order, c.heard);
        EXPECT_EQ(store->HeldDeal(1)->price, price);
        EXPECT_NE(store->HeldDeal(1), before);
        EXPECT_EQ(store->HeldDeal(2), second);
    }
    // The records from the first list still have their first prices after two price changes, so
    // the changes went into new records.
    EXPECT_EQ(first->price, 1);
    EXPECT_EQ(second->price, 2);
    EXPECT_EQ(store->lastDeal.get(), 2);
    EXPECT_EQ(store->deals.size(), 2u);
}

TEST_F(DataStorageTest, OtherPlayersKillsAndOperationUpdates) {
    stub.on("GET", "/api/player/4/", A(200, R"({"pk":4,"character":104})"));
    stub.on("POST", "/api/character/104/kill/", A(200, R"({"success":true})"));
    stub.on("PUT", "/api/character/deal-operations/9/", A(200, "{}"));
    PlayerPtr other;
    std::optional<bool> killed;
    bool updated = false;
    store->LoadOtherPlayerInfo(4, [&](const PlayerPtr& p) {
        other = p;
        // The kill is sent from inside the callback that delivers the player, so the store must
        // accept a new request while it is handing out an answer. The character's id is known just
        // at this point.
        store->KillCharacter(p->character, [&](const BasicResponse& r) { killed = r.success; });
    });
    DealOperationDesc op;
    op.pk = 9;
    op.amount = 30;
    store->UpdateDealOperation(op, [&] { updated = true; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return killed.has_value() && updated; }));
    EXPECT_EQ(other->character, 104);
    EXPECT_EQ(store->player.get(), nullptr); // another player is never published
    // The update and the two chained requests run side by side, so their order in the record is
    // not fixed; they are told apart by method.
    for (const auto& r : stub.requests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.body, "{}");
            EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
        }
        if (r.method == "PUT") {
            EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"pk":9,"amount":30})"));
        }
    }
}

TEST_F(DataStorageTest, HackCalls) {
    stub.on("GET", "/api/hack/34/", A(200, R"({"pk":34})"));
    stub.on("GET", "/api/hack/34/inspect/", A(200, "[]"));
    stub.on("POST", "/api/hack/34/hack/", A(200, R"({"success":true})"));
    std::optional<HackDesc> level;
    std::optional<std::size_t> inspected;
    std::optional<bool> hacked;
    // The three calls go out without waiting for each other, and the answers may come in any
    // order. An empty inspection list still has to call back, since inspected would otherwise stay
    // unset and the wait would run out.
    store->HackLoadLevel(34, [&](const HackDesc& h) { level = h; });
    store->HackInspect(34, [&](const auto& list) { inspected = list.size(); });
    store->HackDoHack(34, {}, [&](const BasicResponse& r) { hacked = r.success; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return level && inspected && hacked; }));
    EXPECT_EQ(level->pk, 34);
    // The answer does not carry this field, so it must read as 0 and not be treated as a failure.
    EXPECT_EQ(level->defensive_hack_level, 0);
    EXPECT_EQ(*inspected, 0u);
    for (const auto& r : stub.requests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.body, "[]");
        }
    }

    DealOperationDesc item;
    item.buyer = 12;
    item.operation = "Copy";
    item.feature = 40;
    item.resource = 41;
    DealOperationDesc amount;
    amount.buyer = 12;
    amount.operation = "Trade";
    amount.feature = 2;
    amount.amount = 100;
    // Still holds true from the first call; without the reset the wait below would be over before
    // the second answer.
    hacked.reset();
    store->HackDoHack(34, {item, amount}, [&](const BasicResponse& r) { hacked = r.success; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return hacked.has_value(); }));
    // Each entry carries the fields that were set and no others: the copied item has no amount,
    // and the traded amount has no resource.
    EXPECT_EQ(Json::parse(stub.requests().back().body),
              Json::parse(R"([{"buyer":12,"operation":"Copy","feature":40,"resource":41},
                              {"buyer":12,"operation":"Trade","feature":2,"amount":100}])"));
}

TEST_F(DataStorageTest, ResetForgetsEverythingAndEndsTheApp) {
    settings.setInt("PlayerID", 3);
    settings.setString("FeaturesTypes", "[]");
    secrets.set("UserAuthCookie", "tok");
    // Makes the store logged in without a request, so that there is a login for Reset to undo.
    store->AddCookie("tok");
    ASSERT_TRUE(store->IsUserAuthReady());
    store->Reset();
    EXPECT_FALSE(settings.has("PlayerID"));
    EXPECT_FALSE(settings.has("FeaturesTypes"));
    EXPECT_FALSE(secrets.get("UserAuthCookie").has_value());
    EXPECT_FALSE(store->IsUserAuthReady());
    // The message is raised beside the wiping, and the system is asked to quit exactly once. The
    // recording services just count the call, so the test goes on.
    ASSERT_TRUE(store->msgAction.get());
    EXPECT_EQ(store->msgAction.get()->text, "Reseted");
    EXPECT_EQ(system.quitCount, 1);
}

TEST_F(DataStorageTest, ShowMessageHasOneOkButtonThatCloses) {
    store->ShowMessage("Привет");
    const auto msg = store->msgAction.get();
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->actions.size(), 1u);
    EXPECT_EQ(msg->actions[0].name, "OK");
    // Pressing the button must take the message away, which shows as msgAction holding nothing.
    msg->actions[0].action();
    EXPECT_EQ(store->msgAction.get(), nullptr);
}

} // namespace

namespace {

TEST_F(DataStorageTest, AFailedRequestIsSentAgainOnlyWhenThePlayerAsks) {
    // Atomic because the stub's handler may run on another thread than the test. The count is
    // raised before it is compared, so the first request gets the 503 and later ones the player.
    std::atomic<int> served{0};
    stub.on("GET", "/api/player/7/", [&](const fb::test::RecordedRequest&) {
        return ++served == 1 ? A(503, "busy") : A(200, kPlayer);
    });
    std::vector<RequestStatus> seen;
    auto sub = store->requestStatus.subscribe([&](const RequestStatus& s) {
        // A status with any unset tells of no finished request, as at the moment of subscribing,
        // and is left out so that seen holds results alone.
        if (s.any)
            seen.push_back(s);
    });
    store->playerID.forceSet(7);
    store->LoadPlayerData();
    ASSERT_TRUE(fb::test::pumpUntil([&] { return !seen.empty(); }));
    EXPECT_FALSE(seen.back().ok);
    EXPECT_EQ(seen.back().what, "Загрузка игрока");
    ASSERT_TRUE(store->CanRetry());
    EXPECT_EQ(store->FailedRequest(), "Загрузка игрока");
    EXPECT_TRUE(store->msgText.get().has_value());
    // Nothing goes out again by itself.
    fb::test::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(requestsTo("GET", "/api/player/7/"), 1u);

    store->RetryFailed();
    // The old error is cleared as soon as the retry is asked for, before any answer; nothing has
    // been pumped in between.
    EXPECT_FALSE(store->msgText.get().has_value());
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->player.get() != nullptr; }));
    EXPECT_EQ(requestsTo("GET", "/api/player/7/"), 2u);
    EXPECT_TRUE(seen.back().ok);
    // Not a strict comparison, because both results may fall into the same millisecond.
    EXPECT_GE(seen.back().atMs, seen.front().atMs);
    EXPECT_FALSE(store->CanRetry());
    // A second press has nothing to send.
    store->RetryFailed();
    fb::test::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(requestsTo("GET", "/api/player/7/"), 2u);
}

// The words depend on the method and on the length of the path, not just on its start: under
// character/transitions the bare list, one key and a key with apply give three different texts.
// The transition's key is put between the quotes as it stands.
TEST(RequestWords, NameRequestsTheWayAPlayerWould) {
    struct Case {
        std::string method;
        std::vector<std::string> path;
        std::string words;
    } cases[] = {
        {"POST", {"login"}, "Вход"},
        {"GET", {"player", "7"}, "Загрузка игрока"},
        {"GET", {"character", "12"}, "Загрузка персонажа"},
        {"POST", {"character", "12", "set_feature"}, "Сохранение"},
        {"POST", {"character", "transitions", "Lock-Open-7", "apply"}, "Действие «Lock-Open-7»"},
        {"GET", {"character", "transitions", "Lock-Open-7"}, "Условия «Lock-Open-7»"},
        {"GET", {"character", "transitions"}, "Загрузка действий"},
        {"GET", {"character", "deals"}, "Загрузка сделок"},
        {"PUT", {"character", "deals", "3"}, "Изменение сделки"},
        {"POST", {"hack", "103", "hack"}, "Копирование данных взлома"},
        {"GET", {"character", "feature-types"}, "Загрузка типов свойств"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataStorage::RequestWords(c.method, c.path), c.words);
}

} // namespace

namespace {

// A key is 32 hexadecimal digits in lower case, which is 16 bytes written out. The length is
// checked apart from the digits, because a search for a wrong character finds none in a text that
// is too short.
bool isRequestKey(const std::string& k) {
    return k.size() == 32 && k.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every change names itself with a key of its own; reads carry none. A server that keeps the
// keys answers a repeat from what it did, so two taps must never share one.
TEST_F(DataStorageTest, EveryChangeCarriesAKeyOfItsOwn) {
    loadCharacter(characterJson(12, "Гор"));
    stub.on("POST", "/api/login/", A(200, R"({"success":true})"));
    stub.on("POST", "/api/character/12/set_feature/", A(200, R"({"resource":5,"value":"1"})"));
    stub.on("POST", "/api/character/12/kill/", A(200, R"({"success":true})"));
    stub.on("POST", "/api/character/deal-operations/", A(200, "{}"));
    stub.on("PUT", "/api/character/deal-operations/9/", A(200, "{}"));
    stub.on("DELETE", "/api/character/deal-operations/9/", A(200, "{}"));
    stub.on("POST", "/api/hack/34/hack/", A(200, R"({"success":true})"));
    stub.on("GET", "/api/character/deals/", A(200, "[]"));
    // Drops the player and character loads, so the counts below cover just the calls of this test.
    stub.clearRequests();
    SetFeatureDesc sf;
    sf.resource = 5;
    sf.value = "1";
    DealOperationDesc op;
    op.pk = 9;
    op.deal = 5;
    store->RequestCookie(7, "1234");
    store->SetFeature(sf);
    store->SetFeature(sf); // the same change asked for twice is two requests
    store->KillCharacter(12);
    store->AddDealOperation(op);
    store->UpdateDealOperation(op);
    store->RemoveDealOperation(op);
    store->HackDoHack(34, {});
    store->RequestDeals();
    store->LoadCharacterData();
    // Eight changes and two reads: the login, two set_feature, the kill, three deal operations and
    // the hack, then the deals and the character.
    ASSERT_TRUE(stub.waitForRequests(10));
    std::set<std::string> keys;
    std::size_t changes = 0;
    for (const auto& r : stub.requests()) {
        const auto key = r.header("Idempotency-Key");
        if (r.method == "GET") {
            EXPECT_FALSE(key.has_value()) << r.path;
            continue;
        }
        ++changes;
        ASSERT_TRUE(key.has_value()) << r.method << " " << r.path;
        EXPECT_TRUE(isRequestKey(*key)) << *key;
        keys.insert(*key);
    }
    EXPECT_EQ(changes, 8u);
    // A set keeps equal keys once, so its size matches the number of changes only if no two of
    // them shared a key.
    EXPECT_EQ(keys.size(), changes);
}

// "Повторить" after a lost answer is the same request: same body, same key.
TEST_F(DataStorageTest, ARetriedChangeKeepsItsKey) {
    std::atomic<int> served{0};
    stub.on("POST", "/api/character/transitions/Init/apply/",
            [&](const fb::test::RecordedRequest&) {
                // Counts the applies as they arrive: the first gets a 502, which leaves the
                // request open to a retry, and both later ones succeed.
                return ++served == 1 ? A(502, "gateway") : A(200, "{}");
            });
    stub.on("GET", "/api/character/12/", A(200, characterJson(12, "Гор")));
    loadCharacter(characterJson(12, "Гор"));
    stub.clearRequests();
    bool applied = false;
    store->ApplyTransition("Init", [&](const CharacterPtr&) { applied = true; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return store->CanRetry(); }));
    store->RetryFailed();
    // The callback given with the first call must still be there for the retry: it fires once the
    // repeated apply has succeeded and the character has been loaded again.
    ASSERT_TRUE(fb::test::pumpUntil([&] { return applied; }));
    applied = false;
    store->ApplyTransition("Init", [&](const CharacterPtr&) { applied = true; });
    ASSERT_TRUE(fb::test::pumpUntil([&] { return applied; }));
    std::vector<fb::test::RecordedRequest> applies;
    for (const auto& r : stub.requests())
        if (r.method == "POST")
            applies.push_back(r);
    // The refused apply, its retry and a fresh one, in that order. The character reloads between
    // them are GETs and were left out above.
    ASSERT_EQ(applies.size(), 3u);
    const auto first = applies[0].header("Idempotency-Key").value_or("");
    EXPECT_TRUE(isRequestKey(first));
    EXPECT_EQ(applies[1].header("Idempotency-Key").value_or(""), first);
    EXPECT_EQ(applies[1].body, applies[0].body);
    // The next tap is a request of its own.
    EXPECT_NE(applies[2].header("Idempotency-Key").value_or(""), first);
}

} // namespace
