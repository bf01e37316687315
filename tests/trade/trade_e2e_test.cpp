// Deals end to end against the reference server: player 2 trades on the real screen, the other
// party through the server's API (or the demo's trading partner answers by itself).

#include "character/fakes.hpp"
#include "character/scanner.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "platform/system.hpp"
#include "server/harness.hpp"
#include "server/server.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/server_options.hpp"
#include "support/ui_harness.hpp"
#include "trade/trade.hpp"
#include "trade/trade_actions.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace fb;
using fb::test::pumpFor;
using fb::test::pumpUntil;
using Json = nlohmann::json;

namespace {

class TradeE2E : public ::testing::Test {
protected:
    void start(int demoPartner = 0) {
        server::Config cfg;
        cfg.worldJson = server::demoWorldJson();
        cfg.pinHashIterations = 1000;
        cfg.demoPartner = demoPartner;
        cfg.demoPartnerSettleMs = 300;
        srv = std::make_unique<server::Server>(cfg);
        srv->start();
        ASSERT_TRUE(dir.isValid());
        _Configuration switches;
        switches.bIsTrade = true;
        store = std::make_unique<DataStorage>(
            test::storeOptionsFor(*srv, dir.filePath("ca.pem").toStdString(), switches), settings,
            secrets);

        ui = std::make_unique<test::UiHarness>();
        Scene& scene = ui->scene();
        switcher = &scene.create<Switcher>();
        switcher->setActive(false);
        scanner = &scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        trade = &scene.create<Trade>("qrc:/fieldbook/screens/Trade.qml");
        RegisterTradeActions(scanner->codes(), store->Configuration, [t = trade] { return t; });
        scanner->setPosition(Vec3{600, 0, 0});
        switcher->Screens = {trade, scanner};
        ui->start();
        ui->lookAt(*trade);
        trade->UpdateTime = 0.3;

        // Player 2 logs in the way the startup does it.
        store->RequestCookie(2, "2222");
        ASSERT_TRUE(pumpUntil([&] { return store->CertsIsReady.get(); }));
        store->LoadFeatureTypes();
        store->LoadPlayerData();
        ASSERT_TRUE(pumpUntil(
            [&] { return store->player.get() && store->featureTypes.TryByName("Contact"); }));
        store->LoadCharacterData();
        ASSERT_TRUE(pumpUntil([&] { return store->character.get() != nullptr; }));
        store->RequestDeals();

        orma = std::make_unique<server::test::Api>(*srv);
        ASSERT_EQ(orma->login(3, "3333").status, 200);
    }
    void TearDown() override {
        ui.reset();
        store.reset();
        if (srv)
            srv->stop();
    }

    // Runs frames (so the screen re-reads its deal) until cond holds.
    bool framesUntil(const std::function<bool()>& cond, int timeoutMs = 15000) {
        return pumpUntil(
            [&] {
                ui->advance(0.05);
                return cond();
            },
            timeoutMs);
    }

    std::vector<std::string> captions(const InventoryMenu& menu) const {
        std::vector<std::string> out;
        for (const auto& item : menu.items)
            out.push_back(item->btn ? item->btn->caption() : std::string());
        return out;
    }
    ItemPtr itemStartingWith(const InventoryMenu& menu, const std::string& prefix) const {
        for (const auto& item : menu.items) {
            if (item->btn && item->btn->caption().rfind(prefix, 0) == 0)
                return item;
        }
        return nullptr;
    }

    // Opens a deal with the character of that name among the contacts, on the screen.
    void openWith(const std::string& name) {
        ASSERT_TRUE(pumpUntil([&] {
            const auto o = trade->rcpt.options();
            return std::find(o.begin(), o.end(), name) != o.end();
        }));
        const auto o = trade->rcpt.options();
        trade->rcpt.setSelectedIndex(
            static_cast<int>(std::find(o.begin(), o.end(), name) - o.begin()));
        ASSERT_TRUE(ui->click(trade->CreateByID));
        ASSERT_TRUE(pumpUntil([&] { return trade->bDealActive; })) << logs.all();
    }

    // Player 2's offer: a copy of a document, 2 parts and 50 credits.
    void offerDocumentPartsAndCredits() {
        ASSERT_TRUE(ui->click(trade->AddItem));
        const ItemPtr doc = itemStartingWith(*trade->myInvMenu, "Файл");
        ASSERT_TRUE(doc) << testing::PrintToString(captions(*trade->myInvMenu));
        ASSERT_TRUE(ui->click(*doc->btn));
        ASSERT_TRUE(framesUntil([&] { return trade->AddItem.interactable(); }));
        ASSERT_TRUE(ui->click(trade->AddItem));
        const ItemPtr parts = itemStartingWith(*trade->myInvMenu, "Запчасти");
        ASSERT_TRUE(parts);
        ASSERT_TRUE(ui->click(*parts->btn));
        ASSERT_TRUE(ui->type(trade->FieldAmount, "2"));
        ASSERT_TRUE(ui->click(trade->AmountOk));
        ASSERT_TRUE(ui->type(trade->Price, "50"));
        // The two additions go out at once and the server may take them in either order; the
        // deal lists them in the server's.
        ASSERT_TRUE(framesUntil([&] {
            const auto c = captions(*trade->myInvMenu);
            return c.size() == 2 && std::count(c.begin(), c.end(), "Запчасти 2") == 1 &&
                   trade->Price.text() == "50";
        })) << logs.all();
        // The credits go out once typed; the partner's moves in the tests come after the server
        // holds all three, or the late offer would clear the partner's acceptance.
        const std::int32_t mine = store->character.get()->pk;
        ASSERT_TRUE(framesUntil([&] {
            const DealPtr d = store->DealOnShow();
            return d && d->operations &&
                   std::count_if(d->operations->begin(), d->operations->end(),
                                 [&](const DealOperationDesc& op) { return op.buyer != mine; }) ==
                       3;
        })) << logs.all();
    }

    Json ormaDeal(int pk) {
        return orma->get("/api/character/deals/" + std::to_string(pk) + "/").j();
    }
    // The deal as the server holds it, read in a session of player 2's own beside the app's.
    Json myDeal(int pk) {
        if (!me) {
            me = std::make_unique<server::test::Api>(*srv);
            EXPECT_EQ(me->login(2, "2222").status, 200);
        }
        return me->get("/api/character/deals/" + std::to_string(pk) + "/").j();
    }
    Json ormaCharacter() { return orma->get("/api/character/103/").j(); }
    int ormaResourceOf(const std::string& name) {
        const Json c = ormaCharacter();
        for (const auto& f : c.at("features"))
            if (f.at("name") == name)
                return f.at("resource");
        return 0;
    }
    void ormaOffersPanacelin(int pk) {
        const auto a = orma->post("/api/character/deal-operations/",
                                  Json{{"deal", pk},
                                       {"buyer", 102},
                                       {"operation", "Trade"},
                                       {"resource", ormaResourceOf("Панацелин")}});
        ASSERT_EQ(a.status, 200) << a.body;
    }
    void ormaAccepts(int pk) {
        const auto a =
            orma->put("/api/character/deals/" + std::to_string(pk) + "/", Json{{"accept", true}});
        ASSERT_EQ(a.status, 200) << a.body;
    }
    int dealPk() const { return store->lastDeal.get(); }
    std::int32_t credits() const { return store->character.get()->GetNumericFeature("Credits"); }

    // Presses OK on "Сделка завершена" once it shows, and waits for the reloaded character.
    void confirmCompletion() {
        ASSERT_TRUE(framesUntil([&] {
            const auto m = store->msgAction.get();
            return m && m->text == "Сделка завершена";
        })) << logs.all();
        const CharacterPtr before = store->character.get();
        const MessagePtr m = store->msgAction.get();
        ASSERT_EQ(m->actions.size(), 1u);
        m->actions[0].action();
        ASSERT_TRUE(pumpUntil([&] { return store->character.get() != before; }));
        EXPECT_EQ(trade->message.text(), "Новая сделка");
    }

    QTemporaryDir dir;
    std::unique_ptr<server::Server> srv;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    log::Capture logs;
    test::FakePlatform fake;
    std::unique_ptr<DataStorage> store;
    std::unique_ptr<test::UiHarness> ui;
    Switcher* switcher = nullptr;
    Scanner* scanner = nullptr;
    Trade* trade = nullptr;
    std::unique_ptr<server::test::Api> orma;
    std::unique_ptr<server::test::Api> me;
};

TEST_F(TradeE2E, BothAcceptAndEverythingChangesHands) {
    start();
    const std::int32_t before = credits();
    const int filesBefore = server::test::countFeatures(ormaCharacter(), "File");
    openWith("Орма");
    offerDocumentPartsAndCredits();
    const int pk = dealPk();

    ormaOffersPanacelin(pk);
    ASSERT_TRUE(framesUntil([&] { return captions(*trade->theirInvMenu).size() == 1; }));
    EXPECT_EQ(captions(*trade->theirInvMenu)[0], "Передача:\nПанацелин");
    ormaAccepts(pk);
    ASSERT_TRUE(framesUntil([&] { return trade->TheirAccept.caption() == "Согласен"; }));

    ASSERT_TRUE(ui->click(trade->Accept));
    confirmCompletion();
    EXPECT_EQ(credits(), before - 50);
    EXPECT_TRUE(store->character.get()->isFeature("Панацелин"));
    const Json o = ormaCharacter();
    EXPECT_EQ(server::test::countFeatures(o, "File"), filesBefore + 1);
    EXPECT_EQ(server::test::numericFeature(o, "Запчасти"), 2);
    EXPECT_EQ(server::test::numericFeature(o, "Credits"), 300 + 50);
    EXPECT_EQ(server::test::countFeatures(o, "Панацелин"), 0);
}

TEST_F(TradeE2E, TermsChangedBetweenTheAcceptancesAreNotAcceptedUnseen) {
    start();
    openWith("Орма");
    offerDocumentPartsAndCredits();
    const int pk = dealPk();
    ormaAccepts(pk);
    ASSERT_TRUE(framesUntil([&] { return trade->TheirAccept.caption() == "Согласен"; }));

    // Орма changes the terms; this phone has not re-read the deal since (re-reads still on
    // their way are answered first).
    trade->UpdateTime = 1e9;
    pumpFor(500);
    ormaOffersPanacelin(pk);
    ormaAccepts(pk);
    ASSERT_TRUE(captions(*trade->theirInvMenu).empty());
    ASSERT_TRUE(ui->click(trade->Accept));
    ASSERT_TRUE(pumpUntil([&] { return captions(*trade->theirInvMenu).size() == 1; }));
    EXPECT_EQ(trade->message.text(), "Условия сделки изменились: проверьте их и согласитесь снова");
    pumpFor(300);
    Json d = ormaDeal(pk);
    EXPECT_EQ(d.at("status"), 0);
    EXPECT_FALSE(d.at("initiator_accepted"));

    // Seen now: the second press accepts and the deal completes.
    ASSERT_TRUE(ui->click(trade->Accept));
    ASSERT_TRUE(pumpUntil([&] { return ormaDeal(pk).at("status") == 2; }, 10000));
    trade->UpdateTime = 0.3;
    confirmCompletion();
    EXPECT_TRUE(store->character.get()->isFeature("Панацелин"));
}

// A price corrected before the server answered its first edit: the deal holds one credits
// offer, of the corrected amount, and accepting pays that amount once.
TEST_F(TradeE2E, ACorrectedPriceIsOneOfferOfTheLatestAmount) {
    start();
    const std::int32_t before = credits();
    openWith("Орма");
    const int pk = dealPk();
    ASSERT_TRUE(ui->type(trade->Price, "10"));
    ASSERT_TRUE(ui->type(trade->Price, "20"));
    const auto myCredits = [&] {
        std::vector<int> amounts;
        const Json d = ormaDeal(pk);
        for (const auto& op : d.at("operations"))
            if (op.at("buyer") == 103 && op.at("feature") == 10)
                amounts.push_back(op.at("amount"));
        return amounts;
    };
    ASSERT_TRUE(framesUntil([&] { return myCredits() == std::vector<int>{20}; }))
        << ormaDeal(pk).dump();
    ASSERT_TRUE(framesUntil([&] { return trade->Price.text() == "20"; }));
    pumpFor(300); // nothing further goes out
    EXPECT_EQ(myCredits(), std::vector<int>{20});

    ormaOffersPanacelin(pk);
    ormaAccepts(pk);
    ASSERT_TRUE(framesUntil([&] { return trade->TheirAccept.caption() == "Согласен"; }));
    ASSERT_TRUE(ui->click(trade->Accept));
    confirmCompletion();
    EXPECT_EQ(credits(), before - 20);
}

// What I ask the other side to pay, typed and confirmed with Enter, stays in the field, and a
// tap on "Согласиться" (which takes the focus from the field) accepts exactly those terms.
TEST_F(TradeE2E, TheAmountAskedIsTheAmountShownAndPaidAndAcceptingKeepsIt) {
    start(105);
    const std::int32_t before = credits();
    openWith("Дарр");
    offerDocumentPartsAndCredits();
    const int pk = dealPk();
    ASSERT_TRUE(ui->type(trade->TheirPrice, "10"));
    ASSERT_TRUE(framesUntil([&] {
        return captions(*trade->theirInvMenu).size() == 1 &&
               trade->TheirAccept.caption() == "Согласен";
    })) << logs.all();
    EXPECT_EQ(trade->TheirPrice.text(), "10");
    EXPECT_EQ(myDeal(pk).at("price"), -10);

    ASSERT_TRUE(ui->click(trade->Accept));
    confirmCompletion();
    const Json d = myDeal(pk);
    EXPECT_EQ(d.at("status"), 2);
    EXPECT_EQ(d.at("price"), -10);
    EXPECT_EQ(credits(), before - 50 + 10);
}

TEST_F(TradeE2E, TheDemoPartnerOffersBackAndAccepts) {
    start(105);
    const std::int32_t before = credits();
    openWith("Дарр");
    offerDocumentPartsAndCredits();
    // Дарр puts a Панацелин in and agrees once the terms stand still. This phone holds no
    // record of Дарр's item: it is named as Дарр's sheet names it.
    ASSERT_TRUE(framesUntil([&] {
        return captions(*trade->theirInvMenu).size() == 1 &&
               trade->TheirAccept.caption() == "Согласен";
    })) << logs.all();
    EXPECT_EQ(captions(*trade->theirInvMenu), (std::vector<std::string>{"Передача:\nПанацелин"}));
    ASSERT_TRUE(ui->click(trade->Accept));
    confirmCompletion();
    EXPECT_EQ(credits(), before - 50);
    EXPECT_TRUE(store->character.get()->isFeature("Панацелин"));
}

} // namespace
