// The startup state machine against a stub server.

#include "shell_fixture.hpp"

using namespace fb;
using namespace fb::test;

namespace {

// Drives the startup state machine against scripted stub answers and checks the current state, the
// focused screen, the request counts and the log. Each test scripts the answers first, stores a
// saved login or leaves it out, and only then calls start, because the first state depends on that
// login. Progress is awaited with pumpUntil, and where a count must not grow further, the test
// pumps a little longer before checking it.
class StatesTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        charMenu = &screen("CharMenu", {0, 0, 0});
        screen("MainMenu", {600, 0, 0});
    }
    // False when there is no current state; a state derived from T counts as T.
    template <class T> bool in() const { return dynamic_cast<T*>(sw->pCurrentState.get()); }

    SceneObject* charMenu = nullptr;
};

TEST_F(StatesTest, WithoutSavedLoginWaitsOnTheCharacterScreenThenLoadsInOrder) {
    scriptPlayer();
    scriptLogin(400);
    ui->start();
    EXPECT_TRUE(in<StateGetPlayerID>());
    EXPECT_EQ(sw->FocusedNow, charMenu);

    // A wrong PIN keeps waiting.
    store->RequestCookie(7, "0000");
    // The message marks the arrival of the refusal; checking the state before it would prove
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get().has_value(); }));
    EXPECT_TRUE(in<StateGetPlayerID>());
    EXPECT_EQ(store->msgProgress.get(), OptText("Вход не выполнен"));

    // Takes the place of the 400 scripted above for the same method and path.
    scriptLogin();
    store->RequestCookie(7, "1234");
    ASSERT_TRUE(pumpUntil([&] { return in<StateDataLoaded>(); }));
    // The feature types, the deals and the transitions are asked for side by side; any of them
    // may reach the server first, and on a slow machine the last some time after the others.
    ASSERT_TRUE(pumpUntil([&] {
        // With >= a duplicate request does not make the wait time out; the exact counts below
        // report it instead.
        return requestsTo("GET", "/api/character/transitions/") == 1 &&
               requestsTo("GET", "/api/character/deals/") >= 1 &&
               requestsTo("GET", "/api/character/feature-types/") >= 1;
    }));
    EXPECT_EQ(requestsTo("GET", "/api/character/feature-types/"), 1u);
    EXPECT_EQ(requestsTo("GET", "/api/player/7/"), 1u);
    EXPECT_EQ(requestsTo("GET", "/api/character/12/"), 1u);
    EXPECT_EQ(requestsTo("GET", "/api/character/deals/"), 1u);
    EXPECT_TRUE(logs.contains("Charcter Inited"));
    // The top line tells the last step, the character's.
    EXPECT_EQ(store->msgProgress.get(), OptText("Персонаж Гор загружен"));

    // A later login loads again.
    store->RequestCookie(7, "1234");
    // The state is still StateDataLoaded from the first login, so waiting for it alone could
    // succeed at once. The second player request shows that the new load has begun.
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/player/7/") == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return in<StateDataLoaded>(); }));
}

TEST_F(StatesTest, SavedLoginGoesStraightOnWithoutMovingTheView) {
    scriptPlayer();
    settings.setInt("PlayerID", 7);
    secrets.set("UserAuthCookie", "tok");
    ui->start();
    EXPECT_TRUE(in<StateLoadPlayerData>());
    EXPECT_EQ(sw->FocusedNow, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return in<StateDataLoaded>(); }));
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/character/transitions/") == 1; }));
    const auto reqs = stub.requests();
    ASSERT_FALSE(reqs.empty());
    // The saved secret must already go out with the very first request. A missing header fails the
    // check instead of throwing.
    EXPECT_NE(reqs[0].header("Cookie").value_or("").find("django_vellum_ssid=tok"),
              std::string::npos);
}

TEST_F(StatesTest, OneInitPerArrivalOfACharacterWithoutInited) {
    scriptPlayer("[]");
    int applies = 0;
    stub.on("POST", "/api/character/transitions/Init/apply/", [&](const RecordedRequest&) {
        // After the first apply the server's character has "Inited".
        ++applies;
        // Answering with "Inited" from here on is what lets the second load finish without another
        // apply.
        stub.on("GET", "/api/character/12/",
                answer(200, R"({"pk":12,"name":"Гор","features":[{"pk":1,"name":"Inited"}]})"));
        return answer(200, "{}");
    });
    settings.setInt("PlayerID", 7);
    secrets.set("UserAuthCookie", "tok");
    ui->start();
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/character/transitions/") == 1; }));
    // Gives a surplus apply or reload time to show up before the counts are checked.
    pumpFor(100);
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(requestsTo("GET", "/api/character/12/"), 2u);
    EXPECT_TRUE(logs.contains("Init character"));
    // The sum covers the whole traffic, so a request to any other path breaks the equality too.
    EXPECT_EQ(stub.requests().size(),
              requestsTo("GET", "/api/character/feature-types/") +
                  requestsTo("GET", "/api/player/7/") + requestsTo("GET", "/api/character/12/") +
                  requestsTo("GET", "/api/character/deals/") + 1 /* apply */ + 1 /* list */);
}

TEST_F(StatesTest, EveryPublishedCharacterReloadsTheTransitionsOnce) {
    scriptPlayer();
    settings.setInt("PlayerID", 7);
    secrets.set("UserAuthCookie", "tok");
    ui->start();
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/character/transitions/") == 1; }));
    const auto c = store->character.get();
    // Publishes the same value again. One list request from startup and two from these calls make
    // the 3 awaited below.
    store->character.forceSet(c);
    store->character.forceSet(c);
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/character/transitions/") == 3; }));
    pumpFor(100);
    EXPECT_EQ(requestsTo("GET", "/api/character/transitions/"), 3u);
}

} // namespace
