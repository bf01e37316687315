// The app's data store against the reference server over verified TLS: login, player,
// character, feature types, transitions, "Init", a deal.

#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "server/server.hpp"
#include "support/pump.hpp"
#include "tls/selfsigned.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fb;

namespace {

// Runs one player's session through the real client store against a reference server started in
// the same process. SetUp starts the server on the demo world and saves its certificate to a
// temporary file. makeStore needs both, as it points a store at the server's port and makes it
// accept that certificate. Store calls answer asynchronously, so the test pumps the event loop
// after a request until an observable value or a callback shows the result. Later steps build on
// the login, character and lists loaded earlier.
class StoreAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        server::Config cfg;
        cfg.worldJson = server::demoWorldJson();
        cfg.pinHashIterations = 1000;
        server_ = std::make_unique<server::Server>(cfg);
        server_->start();
        ASSERT_TRUE(dir_.isValid());
        caFile_ = dir_.filePath("ca.pem").toStdString();
        tls::writeFile(caFile_, server_->certificatePem(), false);
    }

    std::unique_ptr<DataStorage> makeStore() {
        DataStorage::Options o;
        o.apiHost = "127.0.0.1:" + std::to_string(server_->port());
        o.cookieDomain = "127.0.0.1";
        // The server's certificate is self-signed, so no system root vouches for it. Without this
        // file, verification would fail at the TLS handshake.
        o.http.extraCaFile = caFile_;
        return std::make_unique<DataStorage>(o, settings_, secrets_);
    }

    std::unique_ptr<server::Server> server_;
    QTemporaryDir dir_;
    std::string caFile_;
    // Both stores belong to the fixture, not to a DataStorage, so what the first store saves at
    // login outlives it and the second one can restore it.
    MemorySettingsStore settings_;
    MemorySecretStore secrets_;
};

TEST_F(StoreAgainstServer, LoginLoadInitAndOpenADeal) {
    log::Capture logs;
    auto store = makeStore();

    store->RequestCookie(1, "9999");
    // The message shows that the refusal has arrived. Checked earlier, CertsIsReady would be false
    // merely because the request was still under way.
    ASSERT_TRUE(test::pumpUntil([&] { return store->msgText.get().has_value(); }));
    EXPECT_FALSE(store->CertsIsReady.get());

    store->RequestCookie(1, "1111");
    ASSERT_TRUE(test::pumpUntil([&] { return store->CertsIsReady.get(); }));
    EXPECT_EQ(store->playerID.get(), 1);

    store->LoadFeatureTypes();
    store->LoadPlayerData();
    // The two loads may finish in either order, so the wait covers both results.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return store->player.get() && store->featureTypes.TryByName("Credits"); }));
    EXPECT_EQ(store->player.get()->character, 101);

    store->LoadCharacterData();
    ASSERT_TRUE(test::pumpUntil([&] { return store->character.get() != nullptr; }));
    ASSERT_FALSE(store->character.get()->isFeature("Inited"));

    store->LoadTransitions();
    ASSERT_TRUE(test::pumpUntil([&] { return store->transitions.contains("Init"); }));

    CharacterPtr inited;
    store->ApplyTransition("Init", [&](const CharacterPtr& c) { inited = c; });
    ASSERT_TRUE(test::pumpUntil([&] { return inited != nullptr; }));
    EXPECT_TRUE(inited->isFeature("Inited"));
    EXPECT_EQ(inited->GetFeature("Race"), OptText("NOTSELECTED"));

    // The race choice's conditions come evaluated for this character.
    bool reloaded = false;
    // The list already holds "Init" from the first load, so waiting for its contents would end at
    // once. The callback flag marks the end of this second load.
    store->LoadTransitions([&] { reloaded = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return reloaded; }));
    TransitionPtr race;
    auto sub = store->TransitionListSubscribe("SelectRace-HUMAN",
                                              [&](const TransitionPtr& t) { race = t; });
    ASSERT_TRUE(test::pumpUntil([&] { return race != nullptr; }));
    EXPECT_TRUE(race->AllPassed());

    DealPtr deal;
    store->CreateDeal(105, 5, [&](const DealPtr& d) { deal = d; });
    ASSERT_TRUE(test::pumpUntil([&] { return deal != nullptr; }));
    // CreateDeal is given only the acceptor and the price; the initiator is the character this
    // store has loaded, 101.
    EXPECT_EQ(deal->initiator, 101);
    EXPECT_EQ(deal->acceptor, 105);
    EXPECT_EQ(store->lastDeal.get(), deal->pk);
    EXPECT_EQ(store->DealOnShow(), deal);
    store->RequestDeals();
    ASSERT_TRUE(test::pumpUntil([&] { return logs.contains("\"acceptor\""); }));
    EXPECT_EQ(store->GetDealIdx(deal->pk), 0);

    // A second run restores the login and reaches the same player without a PIN.
    store.reset();
    auto again = makeStore();
    ASSERT_TRUE(again->LoadPlayerFromPerfs());
    again->LoadPlayerData();
    ASSERT_TRUE(test::pumpUntil([&] { return again->player.get() != nullptr; }));
    EXPECT_EQ(again->player.get()->pk, 1);

    // Ports, timestamps and tokens may hold the digits by chance; the PIN as sent may not.
    EXPECT_FALSE(logs.contains("\"1111\""));
    EXPECT_FALSE(logs.contains("password"));
    EXPECT_FALSE(logs.contains(*secrets_.get("UserAuthCookie")));
}

} // namespace
