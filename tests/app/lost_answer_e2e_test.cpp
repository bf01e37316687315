// A change whose answer is lost after the server did it: the app says it has no connection,
// the player taps "Повторить", the server does not do it again, and the app shows what was
// done. Against the reference server, through a proxy that cuts the connection instead of
// passing one answer on.

#include "data/datastorage.hpp"
#include "server/db.hpp"
#include "server/harness.hpp"
#include "server/server.hpp"
#include "shell/progress.hpp"
#include "support/answer_dropping_proxy.hpp"
#include "support/pump.hpp"
#include "support/screen_bench.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace fb;
using fb::test::pumpUntil;

namespace {

// Each test gets a fresh game database, a server on it and a store whose API host is the proxy.
// One change can then be checked from three sides: what the phone shows, what the proxy saw and
// what the database holds.
class LostAnswer : public fb::test::ScreenTest {
protected:
    // The order matters: the proxy needs the port and certificate of the server, and the store
    // needs the host and CA file of the proxy. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath("game.sqlite").toStdString();
        server::Config cfg;
        cfg.worldJson = server::demoWorldJson();
        cfg.dbPath = dbPath;
        cfg.pinHashIterations = 1000;
        srv = std::make_unique<server::Server>(cfg);
        srv->start();
        proxy = std::make_unique<fb::test::AnswerDroppingProxy>(srv->port(), srv->certificatePem());
        DataStorage::Options o;
        o.apiHost = proxy->host();
        o.cookieDomain = "127.0.0.1";
        o.http.extraCaFile = proxy->caFile();
        o.configuration.bIsTrade = true;
        DataStorage& ds = makeStoreWith(o);
        makeUi();
        makeSwitcher(false);
        progress = &ui->scene().create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
        ui->start();

        // Вектор (player 2, character 102) logs in as the startup does.
        ds.RequestCookie(2, "2222");
        // The login finishes asynchronously, so the loads below are sent only once CertsIsReady
        // holds.
        ASSERT_TRUE(pumpUntil([&] { return ds.CertsIsReady.get(); }));
        ds.LoadFeatureTypes();
        ds.LoadPlayerData();
        ASSERT_TRUE(
            pumpUntil([&] { return ds.player.get() && ds.featureTypes.TryByName("File"); }));
        reload();
    }
    // Takes things down in reverse: the app first, then the proxy in front of the server, then the
    // server. srv is null if SetUp stopped at the check of the directory.
    void TearDown() override {
        close();
        proxy.reset();
        if (srv)
            srv->stop();
    }

    // Waits for a different character object, not for different contents, so a load that brings
    // back equal data still ends the wait once it is published as a new object.
    void reload() {
        const CharacterPtr before = store->character.get();
        store->LoadCharacterData();
        ASSERT_TRUE(pumpUntil([&] { return store->character.get() != before; }));
    }
    // Rows of the game's log with that text: each change writes one.
    std::int64_t events(const std::string& what) {
        // Opens the database file directly, beside the running server, so the count depends on
        // neither the app nor the API. The -1 keeps a query without a value from passing as a
        // count of 0.
        server::Db db(dbPath);
        return db.scalar("SELECT COUNT(*) FROM events WHERE what = ?", what).value_or(-1);
    }

    // Sends a change whose answer is lost, then taps "Повторить" the way the player does, and
    // waits until `shown` holds. Both sends are one request with one key; the first was done.
    void loseThenRetry(const std::string& method, const std::string& target,
                       const std::function<void()>& send, const std::function<bool()>& shown) {
        // The proxy has to be armed before the send, or the answer could get through.
        proxy->loseNextAnswer(method, target);
        send();
        ASSERT_TRUE(pumpUntil([&] { return progress->ScrollRetry.visible(); }));
        // rfind(prefix, 0) == 0 means "starts with"; the rest of the text is left open and printed
        // on failure.
        EXPECT_EQ(progress->tStatus.text().rfind("Нет связи: ", 0), 0u) << progress->tStatus.text();
        EXPECT_EQ(progress->ScrollText.text().rfind("Не удалось: ", 0), 0u);
        const auto lost = proxy->requestsTo(method, target);
        // Exactly one request before the tap shows that the app did not resend by itself. ASSERT
        // also guards the lost[0] reads below.
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].status, 200); // the server did it
        EXPECT_TRUE(lost[0].dropped);

        ASSERT_TRUE(ui->click(progress->ScrollRetry));
        ASSERT_TRUE(pumpUntil(shown)) << progress->ScrollText.text();
        const auto sent = proxy->requestsTo(method, target);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_FALSE(sent[1].dropped);
        EXPECT_EQ(sent[1].status, 200);
        // Checked apart from the comparison below, because two empty keys would be equal too.
        EXPECT_FALSE(sent[0].requestKey.empty());
        EXPECT_EQ(sent[1].requestKey, sent[0].requestKey);
        EXPECT_FALSE(progress->Scroll.visible());
        EXPECT_EQ(progress->tStatus.text().rfind("На связи", 0), 0u) << progress->tStatus.text();
    }

    // Gives the resource of the first feature with that name, or 0 if there is none, so callers
    // check for 0. The character must already be loaded.
    int resourceOf(const std::string& name) const {
        for (const auto& f : *store->character.get()->features)
            if (f->name == name)
                return f->resource;
        return 0;
    }

    // Declared before the server and proxy, so it is destroyed after them and the directory
    // outlives everything that uses the database in it.
    QTemporaryDir dir;
    std::string dbPath;
    std::unique_ptr<server::Server> srv;
    std::unique_ptr<fb::test::AnswerDroppingProxy> proxy;
    Progress* progress = nullptr;
};

// The level costs 5 experience. Applying it twice would take 10 and write two log rows, so the
// balance and the log each reveal a repeat.
TEST_F(LostAnswer, ABoughtSkillLevelIsPaidOnce) {
    const std::int32_t exp = store->character.get()->GetNumericFeature("Experience");
    bool applied = false;
    loseThenRetry(
        "POST", "/api/character/transitions/Get-Tech-Hack-4-Master/apply/",
        [&] {
            store->ApplyTransition("Get-Tech-Hack-4-Master",
                                   [&](const CharacterPtr&) { applied = true; });
        },
        [&] { return applied; });
    // Taken again without reload(), so the checks below see what the store holds by itself after
    // the retry.
    const CharacterPtr c = store->character.get();
    EXPECT_TRUE(c->isFeature("Skill", "Hack4"));
    EXPECT_EQ(c->GetNumericFeature("Experience"), exp - 5);
    EXPECT_EQ(events("applied Get-Tech-Hack-4-Master"), 1);
}

TEST_F(LostAnswer, ASetFeatureIsDoneOnce) {
    const int file = resourceOf("File");
    ASSERT_NE(file, 0);
    SetFeatureDesc edit;
    edit.resource = file;
    // One string of three lines: a JSON line with 102 in both author fields, then two lines of
    // text. It is compared whole, so the line breaks have to survive the trip as well.
    edit.value = "{\"Author\":102,\"RealAuthor\":102}\nРапорт\nГенератор починен.";
    // Empty means no answer yet and false means a refusal. value_or(false) treats both as "not
    // shown", so a refusal ends in a failed wait rather than a pass.
    std::optional<bool> done;
    loseThenRetry(
        "POST", "/api/character/102/set_feature/",
        [&] { store->SetFeature(edit, [&](bool ok) { done = ok; }); },
        [&] { return done.value_or(false); });
    EXPECT_TRUE(*done);
    // Looks at the phone's copy before reload() replaces it. The flag also makes the test fail if
    // the feature is gone from the list.
    bool seen = false;
    for (const auto& f : *store->character.get()->features)
        if (f->resource == file)
            seen = f->value == edit.value;
    EXPECT_TRUE(seen);
    reload(); // what the server holds
    for (const auto& f : *store->character.get()->features) {
        if (f->resource == file) {
            EXPECT_EQ(f->value, edit.value);
        }
    }
    server::Db db(dbPath);
    // Counts set-feature events for any target, which works because the database belongs to this
    // test alone.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM events WHERE what LIKE 'set feature %'"), 1);
}

class LostDealAnswer : public LostAnswer {
protected:
    // A deal of Вектор's with Орма, opened on the phone.
    std::int32_t openDeal() {
        // EXPECT is used because ASSERT cannot return from a function that has a result. A deal
        // that did not open gives 0.
        DealPtr deal;
        store->CreateDeal(103, 0, [&](const DealPtr& d) { deal = d; });
        EXPECT_TRUE(pumpUntil([&] { return deal != nullptr; }));
        return deal ? deal->pk : 0;
    }
    // Re-reads the deal, as the trade screen does, until cond holds for the held copy.
    bool readUntil(std::int32_t pk, const std::function<bool(const DealDesc&)>& cond) {
        // Looks at the held copy first, so nothing is sent if cond already holds. Otherwise it
        // asks for a refresh and gives it 50 ms, which also spaces the requests; the next round
        // judges the result.
        return pumpUntil([&] {
            const DealPtr held = store->HeldDeal(pk);
            if (held && cond(*held))
                return true;
            store->RefreshDeal(pk);
            fb::test::pumpFor(50);
            return false;
        });
    }
    DealOperationDesc credits(std::int32_t pk, std::int32_t amount) const {
        DealOperationDesc op;
        op.deal = pk;
        // The buyer is the side that receives the credits: with 103 here, the balance of character
        // 102 falls by amount when the deal completes.
        op.buyer = 103;
        op.operation = "Trade";
        // Needs the feature types, which SetUp waits for.
        op.feature = store->featureTypes.TryByName("Credits")->pk;
        op.amount = amount;
        return op;
    }
    std::int64_t operationsOnServer(std::int32_t pk) {
        server::Db db(dbPath);
        return db.scalar("SELECT COUNT(*) FROM deal_operations WHERE deal = ?", pk).value_or(-1);
    }
};

TEST_F(LostDealAnswer, ADealOperationIsAddedOnce) {
    const std::int32_t pk = openDeal();
    bool added = false;
    loseThenRetry(
        "POST", "/api/character/deal-operations/",
        [&] { store->AddDealOperation(credits(pk, 40), [&] { added = true; }); },
        [&] { return added; });
    // The callback reports the answer, not a new held copy, so the deal is re-read. The wait
    // accepts any non-empty list, which leaves the exact count to the next check.
    ASSERT_TRUE(
        readUntil(pk, [](const DealDesc& d) { return d.operations && !d.operations->empty(); }));
    EXPECT_EQ(store->HeldDeal(pk)->operations->size(), 1u);
    EXPECT_EQ(operationsOnServer(pk), 1);
}

TEST_F(LostDealAnswer, AnAcceptIsDoneOnceAndTheCompletedDealShows) {
    const std::int32_t before = store->character.get()->GetNumericFeature("Credits");
    const std::int32_t pk = openDeal();
    bool added = false;
    store->AddDealOperation(credits(pk, 40), [&] { added = true; });
    ASSERT_TRUE(pumpUntil([&] { return added; }));
    ASSERT_TRUE(
        readUntil(pk, [](const DealDesc& d) { return d.operations && d.operations->size() == 1; }));
    // Орма agrees; Вектор's accept completes the deal, and its answer is lost.
    server::test::Api orma(*srv);
    // This client talks to the server directly. Its PUT has the same target as the accept below,
    // and through the proxy it would upset the request counts in loseThenRetry.
    ASSERT_EQ(orma.login(3, "3333").status, 200);
    const auto ormaAccepts =
        orma.put("/api/character/deals/" + std::to_string(pk) + "/", {{"accept", true}});
    ASSERT_EQ(ormaAccepts.status, 200) << ormaAccepts.body;

    // DealAccept() takes no deal number, so the deal is chosen through lastDeal.
    store->lastDeal.forceSet(pk);
    bool answered = false;
    auto sub = store->dealsUpdated.subscribe([&](bool) { answered = true; });
    answered = false; // heard at once on subscribing
    loseThenRetry(
        "PUT", "/api/character/deals/" + std::to_string(pk) + "/", [&] { store->DealAccept(); },
        [&] { return answered; });
    ASSERT_TRUE(readUntil(pk, [](const DealDesc& d) { return d.status == DealStatus::Accepted; }));
    reload();
    // Paid once, the deal takes 40 credits; a repeated payment would take 80.
    EXPECT_EQ(store->character.get()->GetNumericFeature("Credits"), before - 40);
    EXPECT_EQ(events("deal " + std::to_string(pk) + " accepted"), 1);
}

} // namespace
