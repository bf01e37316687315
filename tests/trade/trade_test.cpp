// The trade screen against a scripted store: what each side sees of a deal, and what its
// buttons and fields send to the server.

#include "fixture.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace fb;
using namespace fb::test;
using Json = nlohmann::json;

namespace {

using Strings = std::vector<std::string>;

class TradeTest : public TradeFixture {};

TEST_F(TradeTest, CounterpartiesAreTheNumericContactsInOrder) {
    publishCharacter({"103", "abc", "103", "104"});
    EXPECT_EQ(trade->rcpt.options(), (Strings{"Выберите контрагента", "Орма", "Орма", "Сэль"}));
    EXPECT_EQ(trade->credits.text(), "Кредиты (макс 500)");
    EXPECT_EQ(trade->GetPeerNameByPK(999), "Неизвестно");

    // Deals loaded before a character without contacts are listed once it arrives.
    store->character.forceSet(nullptr);
    DealSpec d;
    d.initiator = 104;
    d.acceptor = kMe;
    addDeal(d);
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка"}));
    publishCharacter({});
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Неизвестно 0c"}));
    EXPECT_EQ(trade->rcpt.options(), (Strings{"Выберите контрагента"}));
    ASSERT_TRUE(ui->type(trade->Price, "10"));
    ASSERT_TRUE(ui->click(trade->CreateByID));
    EXPECT_EQ(trade->message.text(), "Выберите контрагента");
    pumpFor(100);
    EXPECT_TRUE(requestsTo("POST", "/api/character/deals/").empty());
}

TEST_F(TradeTest, ALateNameRebuildsBothListsAndKeepsTheSelections) {
    stub.on("GET", "/api/character/105/", answer(200, R"({"pk":105,"name":"Дарр"})"));
    DealSpec d;
    d.initiator = 105;
    d.acceptor = kMe;
    d.ops = {{1, 105, 10, 30}};
    // The deal arrives before the contact, as the startup loads them.
    publishCharacter({"103"});
    showDeal(d);
    ASSERT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Неизвестно 30c"}));
    ASSERT_EQ(trade->Deals.selectedIndex(), 1);

    publishCharacter({"103", "105"});
    ASSERT_TRUE(pumpUntil([&] {
        return trade->rcpt.options() == Strings{"Выберите контрагента", "Орма", "Дарр"};
    }));
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Дарр 30c"}));
    EXPECT_EQ(trade->Deals.selectedIndex(), 1);
    EXPECT_FALSE(trade->rcpt.interactable());
}

TEST_F(TradeTest, AReloadDrawsTheCounterpartiesOnceAndAsksEachContactsNameOnce) {
    // Many contacts, some twice: one name subscription per key and one redraw of the list,
    // however many names the cache hands over at once.
    std::vector<std::string> contacts;
    for (int i = 0; i < 40; ++i)
        contacts.push_back(i % 2 == 0 ? "103" : "104");
    const std::size_t listening = store->charNameCache.subscriberCount();
    QSignalSpy peers(trade->rcpt.raw(), SIGNAL(modelChanged()));
    publishCharacter(contacts);
    EXPECT_EQ(store->charNameCache.subscriberCount(), listening + 2);
    EXPECT_LE(peers.count(), 1);
    ASSERT_EQ(trade->rcpt.options().size(), 41u);
    EXPECT_EQ(trade->rcpt.options()[40], "Сэль");

    // A name that arrives later changes its own rows; the deal list is left alone when none of
    // its deals is with that character.
    stub.on("GET", "/api/character/105/", answer(200, R"({"pk":105,"name":"Дарр"})"));
    DealSpec d;
    d.initiator = 104;
    d.acceptor = kMe;
    addDeal(d);
    contacts.push_back("105");
    publishCharacter(contacts);
    ASSERT_EQ(trade->rcpt.options()[41], "Загрузка...");
    peers.clear();
    QSignalSpy deals(trade->Deals.raw(), SIGNAL(modelChanged()));
    ASSERT_TRUE(pumpUntil([&] { return trade->rcpt.options()[41] == "Дарр"; }));
    EXPECT_EQ(peers.count(), 1);
    EXPECT_EQ(deals.count(), 0);
    EXPECT_EQ(trade->rcpt.options()[1], "Орма");
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Сэль 0c"}));
}

TEST_F(TradeTest, TheListShowsOneStatusPerModeAndFollowsRefreshedStatuses) {
    publishCharacter();
    DealSpec open1;
    open1.pk = 5;
    open1.initiator = 104;
    open1.acceptor = kMe;
    open1.ops = {{1, kMe, 10, 30}};
    DealSpec open2;
    open2.pk = 6;
    open2.acceptor = 999;
    DealSpec done;
    done.pk = 7;
    done.status = 2;
    DealSpec failed;
    failed.pk = 8;
    failed.status = 1;
    failed.ops = {{2, 103, 10, 15}};
    for (const auto& d : {open1, open2, done, failed})
        addDeal(d);

    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Сэль 30c", "Неизвестно 0c"}));
    EXPECT_FALSE(trade->bCreated.interactable());

    ASSERT_TRUE(ui->click(trade->bDone));
    EXPECT_EQ(trade->Deals.options(), (Strings{"Выберите сделку", "Орма 0c"}));
    EXPECT_FALSE(trade->bDone.interactable());
    EXPECT_TRUE(trade->bCreated.interactable());
    EXPECT_FALSE(trade->CreateByID.visible());
    EXPECT_FALSE(trade->CreateByQR.visible());
    EXPECT_FALSE(trade->Accept.interactable());
    EXPECT_FALSE(trade->Price.interactable());

    ASSERT_TRUE(ui->click(trade->bFailed));
    EXPECT_EQ(trade->Deals.options(), (Strings{"Выберите сделку", "Орма 15c"}));

    ASSERT_TRUE(ui->click(trade->bCreated));
    trade->Deals.setSelectedIndex(1);
    EXPECT_EQ(store->lastDeal.get(), 5);
    EXPECT_EQ(trade->message.text(), "Сделка  создана ");

    // A refreshed list brings deal 5 completed: it leaves the open deals.
    DealSpec completed = open1;
    completed.status = 2;
    completed.lastModified = "2026-05-01T11:00:00Z";
    store->deals.replace(0, parseDeal(completed));
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Неизвестно 0c"}));
    // The selection does not point at another deal now.
    EXPECT_EQ(trade->Deals.selectedIndex(), 0);
    // The newer copy of the deal on show is what is shown.
    ui->advance();
    EXPECT_EQ(store->DealOnShow()->status, DealStatus::Accepted);
    EXPECT_EQ(trade->message.text(), "Сделка  совершена ");
}

TEST_F(TradeTest, RefreshReloadsTheListAndAFinishedDealOnShowIsTakenFromIt) {
    publishCharacter();
    store->player.forceSet(std::make_shared<PlayerDesc>());
    store->player.get()->character = kMe;
    stub.on("GET", "/api/character/12/", answer(200, R"({"pk":12,"name":"Вектор","features":[
                {"pk":1,"type":13,"name":"Contact","value":"103","resource":1},
                {"pk":2,"type":13,"name":"Contact","value":"104","resource":2}]})"));
    DealSpec d;
    showDeal(d);
    ASSERT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Орма 0c"}));
    DealSpec done = d;
    done.status = 2;
    done.lastModified = "2026-05-01T12:00:00Z";
    stub.on("GET", "/api/character/deals/", answer(200, "[" + done.json() + "]"));

    ASSERT_TRUE(ui->click(trade->BtnUpdate));
    ASSERT_TRUE(pumpUntil([&] { return stub.count("GET", "/api/character/12/") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return trade->Deals.options() == Strings{"Новая сделка"}; }));
    ui->advance();
    EXPECT_EQ(trade->message.text(), "Сделка  совершена ");
    ASSERT_TRUE(store->msgAction.get());
    EXPECT_EQ(store->msgAction.get()->text, "Сделка завершена");
}

TEST_F(TradeTest, CreatingADealChecksThePriceAndTheCounterparty) {
    publishCharacter();
    ASSERT_TRUE(ui->type(trade->Price, "abc"));
    ASSERT_TRUE(ui->click(trade->CreateByID));
    EXPECT_EQ(trade->message.text(), "Не могу распознать цену");
    ASSERT_TRUE(ui->type(trade->Price, "25"));
    trade->rcpt.setSelectedIndex(0);
    ASSERT_TRUE(ui->click(trade->CreateByID));
    EXPECT_EQ(trade->message.text(), "Выберите контрагента");
    // A selection left behind by a longer list of contacts is no counterparty.
    publishCharacter({"103", "104", "103"});
    trade->rcpt.setSelectedIndex(3);
    publishCharacter({"103", "104"});
    ASSERT_EQ(trade->rcpt.selectedIndex(), 3);
    trade->message.setText("");
    ASSERT_TRUE(ui->click(trade->CreateByID));
    EXPECT_EQ(trade->message.text(), "Выберите контрагента");
    pumpFor(100);
    EXPECT_TRUE(requestsTo("POST", "/api/character/deals/").empty());

    // Both fields as typed: what I give becomes my credits offer, what I ask the deal's price
    // (the acceptor pays it), and each field goes on showing what was typed into it.
    ASSERT_TRUE(ui->type(trade->TheirPrice, "5"));
    DealSpec made;
    made.pk = 9;
    made.price = -5;
    stub.on("POST", "/api/character/deals/", answer(200, made.json()));
    stub.on("POST", "/api/character/deal-operations/", answer(200, R"({"pk":77})"));
    trade->rcpt.setSelectedIndex(1);
    ASSERT_TRUE(ui->click(trade->CreateByID));
    EXPECT_EQ(waitBody("POST", "/api/character/deals/"),
              (Json{{"initiator", kMe}, {"acceptor", 103}, {"price", -5}}));
    EXPECT_EQ(waitBody("POST", "/api/character/deal-operations/"),
              (Json{{"deal", 9}, {"buyer", 103}, {"operation", "Trade"}, {"feature", 10},
                    {"amount", 25}}));
    ASSERT_TRUE(pumpUntil([&] { return store->lastDeal.get() != 0; }));
    EXPECT_EQ(trade->Deals.options(), (Strings{"Новая сделка", "Орма 0c"}));
    EXPECT_EQ(trade->Deals.selectedIndex(), 1);
    EXPECT_FALSE(trade->CreateByID.visible());
    EXPECT_EQ(trade->message.text(), "Сделка  создана ");
    EXPECT_EQ(trade->Price.text(), "25");
    EXPECT_EQ(trade->TheirPrice.text(), "5");
    EXPECT_EQ(trade->MyDealPrice.text(), "");
}

TEST_F(TradeTest, AScannedPlayerCodeOpensADealWithItsCharacter) {
    publishCharacter();
    stub.on("GET", "/api/player/3/", answer(200, R"({"pk":3,"character":103})"));
    DealSpec made;
    made.pk = 9;
    stub.on("POST", "/api/character/deals/", answer(200, made.json()));
    // "По QR" leads to the scanner, where the other player's code offers the deal.
    ASSERT_TRUE(ui->click(trade->CreateByQR));
    EXPECT_EQ(switcher->FocusedNow, scanner);

    scanner->ParseData(std::string("p000003"));
    const auto& actions = scanner->Actions['p'];
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->Name, "Новая сделка");
    ASSERT_TRUE(actions[0]->button.has_value());
    ui->lookAt(*scanner);
    ASSERT_TRUE(ui->click(*actions[0]->button));

    EXPECT_EQ(waitBody("POST", "/api/character/deals/"),
              (Json{{"initiator", kMe}, {"acceptor", 103}, {"price", 0}}));
    ASSERT_TRUE(pumpUntil([&] { return switcher->FocusedNow == trade; }));
    ASSERT_TRUE(pumpUntil([&] { return trade->Deals.selectedIndex() == 1; }));
    EXPECT_TRUE(trade->bDealActive);
}

TEST_F(TradeTest, TheDealOnShowIsReReadEveryPeriodAndOnlyThen) {
    publishCharacter();
    trade->UpdateTime = 2;
    DealSpec d;
    stub.on("GET", "/api/character/deals/5/", answer(200, d.json()));
    // No deal on show: nothing is read.
    ui->advanceBy(3, 0.25);
    pumpFor(100);
    EXPECT_EQ(stub.count("GET", "/api/character/deals/5/"), 0u);

    showDeal(d);
    const double t0 = ui->scene().clock().time();
    trade->LastUpdate = t0;
    ui->advanceBy(1.75, 0.25); // not yet more than two seconds
    pumpFor(100);
    EXPECT_EQ(stub.count("GET", "/api/character/deals/5/"), 0u);
    ui->advanceBy(0.5, 0.25);
    ASSERT_TRUE(pumpUntil([&] { return stub.count("GET", "/api/character/deals/5/") == 1; }));
    ui->advanceBy(2.25, 0.25);
    ASSERT_TRUE(pumpUntil([&] { return stub.count("GET", "/api/character/deals/5/") == 2; }));

    store->lastDeal.forceSet(0);
    ui->advanceBy(5, 0.25);
    pumpFor(100);
    EXPECT_EQ(stub.count("GET", "/api/character/deals/5/"), 2u);
}

TEST_F(TradeTest, MyCreditsAreAddedChangedOrRemovedAndTheHeldDealWaitsForTheServer) {
    publishCharacter();
    stub.on("POST", "/api/character/deal-operations/", answer(200, "{}"));
    stub.on("PUT", "/api/character/deal-operations/41/", answer(200, "{}"));
    stub.on("DELETE", "/api/character/deal-operations/41/", answer(200, "{}"));
    struct Case {
        const char* name;
        bool held; // a credits operation to the counterparty exists (pk 41, 30 credits)
        const char* text;
        const char* method; // nullptr: nothing is sent
        const char* path;
        int amount;
    };
    const Case cases[] = {
        {"none -> add", false, "40", "POST", "/api/character/deal-operations/", 40},
        // Ending an edit on the amount the field showed changes no terms.
        {"none, 0 -> nothing", false, "0", nullptr, nullptr, 0},
        {"existing, same -> nothing", true, "030", nullptr, nullptr, 0},
        {"existing -> update", true, "45", "PUT", "/api/character/deal-operations/41/", 45},
        {"existing, 0 -> remove", true, "0", "DELETE", "/api/character/deal-operations/41/", 30},
        {"not a number", true, "4x", nullptr, nullptr, 0},
        {"too big", false, "3000000000", nullptr, nullptr, 0},
    };
    int pk = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.clearRequests();
        DealSpec d;
        d.pk = ++pk;
        // The counterparty's own credits offer is never touched by my field.
        d.ops = {{40, kMe, 10, 70}};
        if (c.held)
            d.ops.push_back({41, 103, 10, 30});
        showDeal(d);
        EXPECT_EQ(trade->Price.text(), c.held ? "30" : "0");
        EXPECT_EQ(trade->TheirPrice.text(), "0");
        ASSERT_TRUE(ui->type(trade->Price, c.text));
        if (!c.method) {
            pumpFor(100);
            // The deal's own refresh may read it meanwhile; no operation changes.
            for (const auto& r : stub.requests())
                EXPECT_EQ(r.method, "GET") << r.path;
            continue;
        }
        const Json body = waitBody(c.method, c.path);
        EXPECT_EQ(body.value("amount", 0), c.amount);
        EXPECT_EQ(body.value("buyer", 0), 103);
        EXPECT_EQ(body.value("feature", 0), 10);
        EXPECT_EQ(body.value("deal", 0), d.pk);
        EXPECT_EQ(stub.requests().size(), 1u);
    }

    // A refused change leaves the held deal as the server has it.
    stub.on("PUT", "/api/character/deal-operations/41/", answer(400, "Нельзя"));
    DealSpec d;
    d.pk = 30;
    d.ops = {{41, 103, 10, 30}};
    const DealPtr held = showDeal(d);
    ASSERT_TRUE(ui->type(trade->Price, "45"));
    ASSERT_TRUE(pumpUntil([&] { return store->msgText.get().has_value(); }));
    EXPECT_EQ(*store->msgText.get(), "Нельзя");
    EXPECT_EQ((*held->operations)[0].amount, 30);
    store->lastDeal.forceSet(held->pk); // the next read of the deal
    EXPECT_EQ(trade->Price.text(), "30");
}

TEST_F(TradeTest, TheDealPriceShowsOnTheSideThatPaysIt) {
    publishCharacter();
    stub.on("PUT", "/api/character/deals/5/", answer(200, DealSpec{}.json()));
    // What I pay is a line under my field; what they pay is their field, the amount it sets.
    struct Case {
        bool iInitiate;
        int price;
        const char* mine;
        const char* theirs;
    };
    for (const Case& c : {Case{true, 50, "Цена сделки: 50c", "0"}, Case{true, -50, "", "50"},
                          Case{false, 50, "", "50"}, Case{false, -50, "Цена сделки: 50c", "0"},
                          Case{true, std::numeric_limits<std::int32_t>::min(), "", "2147483648"}}) {
        SCOPED_TRACE(std::to_string(c.iInitiate) + " " + std::to_string(c.price));
        DealSpec d;
        d.initiator = c.iInitiate ? kMe : 103;
        d.acceptor = c.iInitiate ? 103 : kMe;
        d.price = c.price;
        showDeal(d);
        EXPECT_EQ(trade->MyDealPrice.text(), c.mine);
        EXPECT_EQ(trade->TheirPrice.text(), c.theirs);
    }

    // What the counterparty pays: a negative price when I initiated, positive otherwise.
    struct Edit {
        bool iInitiate;
        const char* text;
        std::optional<int> sent;
    };
    for (const Edit& e :
         {Edit{true, "20", -20}, Edit{false, "20", 20}, Edit{true, "-2147483648", std::nullopt},
          Edit{false, "-2147483648", std::numeric_limits<std::int32_t>::min()},
          Edit{true, "двадцать", std::nullopt}}) {
        SCOPED_TRACE(e.text);
        // What the previous edit sent (its field may finish editing once more as focus moves)
        // arrives before the count starts.
        pumpFor(100);
        stub.clearRequests();
        DealSpec d;
        d.initiator = e.iInitiate ? kMe : 103;
        d.acceptor = e.iInitiate ? 103 : kMe;
        showDeal(d);
        ASSERT_TRUE(ui->type(trade->TheirPrice, e.text));
        if (!e.sent) {
            pumpFor(100);
            // The deal's own refresh may read it meanwhile; no price goes out.
            EXPECT_EQ(stub.count("PUT", "/api/character/deals/5/"), 0u);
            continue;
        }
        EXPECT_EQ(waitBody("PUT", "/api/character/deals/5/"),
                  (Json{{"price", *e.sent}, {"accept", false}}));
    }
}

TEST_F(TradeTest, BothSidesListWhatChangesHandsWhateverTheRegistry) {
    publishCharacter();
    DealSpec d;
    d.ops = {
        // What the counterparty gives me.
        {1, kMe, 501, 0, 501, 0}, // a copy of a document of theirs
        {2, kMe, 502, 0, 502, 1}, // an item of theirs
        {3, kMe, 22, 2},
        {4, kMe, 10, 15},
        // What I give.
        {5, 103, 70, 0, 70, 0},
        {6, 103, 22, 3},
        {7, 103, 10, 40},
        {8, 103, 10, 0},        // no price: a row
        {9, 103, 0, 0, 999, 1}, // an item I no longer hold
    };
    showDeal(d);
    // Their items by number when the server names none; their credits offer is a row, as their
    // field is the deal price they pay.
    EXPECT_EQ(
        captions(*trade->theirInvMenu),
        (Strings{"Копия:\nпредмет №501", "Передача:\nпредмет №502", "Запчасти 2", "Кредиты 15"}));
    EXPECT_EQ(trade->TheirPrice.text(), "0");
    EXPECT_EQ(captions(*trade->myInvMenu),
              (Strings{"Файл \n Пропуск ", "Запчасти 3", "Кредиты 0", "Передача:\nпредмет №999"}));
    EXPECT_EQ(trade->Price.text(), "40");
    ASSERT_EQ(trade->lastItemsTheirs.size(), 4u);
    EXPECT_EQ(trade->lastItemsTheirs[0]->resource, 501);

    // Named by the server as their owner's sheet names them.
    d.lastModified = "2026-05-01T10:00:01Z";
    d.ops = {{1, kMe, 501, 0, 501, 0}, {2, kMe, 502, 0, 502, 1}};
    Json named = Json::parse(d.json());
    named["operations"][0]["name"] = "File";
    named["operations"][1]["name"] = "Панацелин";
    const auto p = std::make_shared<DealDesc>(
        json::parse<DealDesc>(named.dump(), store->jsonSerializerSettings));
    store->deals.replace(0, p);
    store->lastDeal.forceSet(p->pk);
    EXPECT_EQ(captions(*trade->theirInvMenu), (Strings{"Копия:\nФайл", "Передача:\nПанацелин"}));
}

TEST_F(TradeTest, PickingAnAmountOpensThePanelAndAddsOneOperationPerPick) {
    publishCharacter();
    stub.on("POST", "/api/character/deal-operations/", answer(200, "{}"));
    DealSpec d;
    d.ops = {{5, 103, 70, 0, 70, 0}};
    showDeal(d);
    Item panel = trade->FieldAmount.parent();
    EXPECT_FALSE(panel.visible());

    ASSERT_TRUE(ui->click(trade->AddItem));
    EXPECT_FALSE(trade->AddItem.interactable());
    // Only tradable things the deal does not hold yet; credits go in the price field.
    EXPECT_EQ(captions(*trade->myInvMenu), (Strings{"Запчасти(4)", "Панацелин"}));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    ASSERT_TRUE(panel.visible());
    EXPECT_EQ(trade->FieldAmount.text(), "4");
    EXPECT_EQ(captions(*trade->myInvMenu), (Strings{"Файл \n Пропуск "}));
    ASSERT_TRUE(ui->type(trade->FieldAmount, "2"));
    ASSERT_TRUE(ui->click(trade->AmountOk));
    EXPECT_EQ(
        waitBody("POST", "/api/character/deal-operations/"),
        (Json{
            {"deal", 5}, {"buyer", 103}, {"operation", "Trade"}, {"feature", 22}, {"amount", 2}}));
    EXPECT_FALSE(panel.visible());
    EXPECT_TRUE(trade->AddItem.interactable());
    EXPECT_FALSE(ui->click(trade->AmountOk) && panel.visible());

    stub.clearRequests();
    ASSERT_TRUE(ui->click(trade->AddItem));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[1]->btn));
    EXPECT_EQ(waitBody("POST", "/api/character/deal-operations/"),
              (Json{{"deal", 5}, {"buyer", 103}, {"operation", "Trade"}, {"resource", 90}}));
    pumpFor(100);
    EXPECT_EQ(stub.requests().size(), 1u);

    // A replicable document goes as a copy.
    stub.clearRequests();
    DealSpec empty;
    empty.pk = 6;
    showDeal(empty);
    ASSERT_TRUE(ui->click(trade->AddItem));
    ASSERT_EQ(captions(*trade->myInvMenu),
              (Strings{"Файл \n Пропуск ", "Запчасти(4)", "Панацелин"}));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    EXPECT_EQ(waitBody("POST", "/api/character/deal-operations/"),
              (Json{{"deal", 6}, {"buyer", 103}, {"operation", "Copy"}, {"resource", 70}}));

    // An amount picked in one deal is dropped when another deal is put on show.
    ASSERT_TRUE(ui->click(trade->AddItem));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[1]->btn)); // Запчасти(4)
    ASSERT_TRUE(panel.visible());
    DealSpec other;
    other.pk = 7;
    showDeal(other);
    EXPECT_FALSE(panel.visible());
}

TEST_F(TradeTest, MyRowsAreRemovableOnlyInOpenDeals) {
    publishCharacter();
    stub.on("DELETE", "/api/character/deal-operations/41/", answer(200, "{}"));
    stub.on("DELETE", "/api/character/deal-operations/42/", answer(200, "{}"));
    stub.on("POST", "/api/character/deal-operations/", answer(200, "{}"));
    DealSpec d;
    d.ops = {{41, 103, 70, 0, 70, 0}, {42, 103, 22, 3}};
    showDeal(d);
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[1]->btn));
    EXPECT_EQ(waitBody("DELETE", "/api/character/deal-operations/42/").value("pk", 0), 42);
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    EXPECT_EQ(waitBody("DELETE", "/api/character/deal-operations/41/").value("resource", 0), 70);

    // The same rows in a completed deal, also after a pick, are for reading only.
    stub.clearRequests();
    DealSpec done = d;
    done.pk = 7;
    done.status = 2;
    addDeal(done);
    ASSERT_TRUE(ui->click(trade->bDone));
    trade->Deals.setSelectedIndex(1);
    ASSERT_EQ(store->lastDeal.get(), 7);
    ASSERT_EQ(trade->myInvMenu->items.size(), 2u);
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    ASSERT_TRUE(ui->click(trade->AddItem));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[1]->btn)); // Панацелин
    ASSERT_TRUE(stub.waitForRequests(1));
    ASSERT_EQ(trade->myInvMenu->items.size(), 2u);
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    pumpFor(100);
    EXPECT_TRUE(requestsTo("DELETE", "/api/character/deal-operations/41/").empty());
}

// Two quick edits of my credits before the deal is read again give two credits offers: a tap
// on the row removes the offer it shows, not the one in the price field.
TEST_F(TradeTest, ASecondCreditsOfferIsARowThatRemovesItself) {
    publishCharacter();
    stub.on("DELETE", "/api/character/deal-operations/42/", answer(200, "{}"));
    stub.on("PUT", "/api/character/deal-operations/41/", answer(200, "{}"));
    DealSpec d;
    d.ops = {{41, 103, 10, 40}, {42, 103, 10, 50}};
    showDeal(d);
    EXPECT_EQ(trade->Price.text(), "40");
    ASSERT_EQ(captions(*trade->myInvMenu), (Strings{"Кредиты 50"}));
    ASSERT_TRUE(ui->click(*trade->myInvMenu->items[0]->btn));
    EXPECT_EQ(waitBody("DELETE", "/api/character/deal-operations/42/").value("amount", 0), 50);
    ASSERT_TRUE(ui->type(trade->Price, "45"));
    EXPECT_EQ(waitBody("PUT", "/api/character/deal-operations/41/").value("amount", 0), 45);
}

TEST_F(TradeTest, ADoublePressAcceptsOnce) {
    publishCharacter();
    DealSpec d;
    stub.on("GET", "/api/character/deals/5/", answer(200, d.json()));
    stub.on("PUT", "/api/character/deals/5/", answer(200, d.json()));
    showDeal(d);
    ASSERT_TRUE(trade->Accept.interactable());
    EXPECT_EQ(trade->Accept.caption(), "Согласиться");
    ui->click(trade->Accept);
    ui->click(trade->Accept);
    trade->AcceptPressed();
    // The accept names the terms the player saw, so the server can refuse it if they moved on.
    EXPECT_EQ(waitBody("PUT", "/api/character/deals/5/"),
              (Json{{"accept", true}, {"last_modified", "2026-05-01T10:00:00Z"}}));
    pumpFor(150);
    EXPECT_EQ(stub.count("GET", "/api/character/deals/5/"), 1u);
    EXPECT_EQ(stub.count("PUT", "/api/character/deals/5/"), 1u);
    // Until the server's copy says so, the acceptance is on its way.
    EXPECT_FALSE(trade->Accept.interactable());

    DealSpec accepted = d;
    accepted.initiatorAccepted = true;
    accepted.lastModified = "2026-05-01T10:00:05Z";
    store->deals.replace(0, parseDeal(accepted));
    store->lastDeal.forceSet(5);
    EXPECT_EQ(trade->Accept.caption(), "Согласен");
    EXPECT_FALSE(trade->Accept.interactable());
}

TEST_F(TradeTest, AnAcceptAfterAnUnseenChangeIsNotSent) {
    publishCharacter();
    DealSpec d;
    d.ops = {{41, 103, 10, 50}};
    DealSpec changed = d;
    changed.ops.push_back({43, kMe, 22, 1});
    changed.lastModified = "2026-05-01T10:00:09Z";
    stub.on("GET", "/api/character/deals/5/", answer(200, changed.json()));
    stub.on("PUT", "/api/character/deals/5/", answer(200, changed.json()));
    showDeal(d);
    EXPECT_TRUE(captions(*trade->theirInvMenu).empty());

    ASSERT_TRUE(ui->click(trade->Accept));
    ASSERT_TRUE(pumpUntil([&] { return !captions(*trade->theirInvMenu).empty(); }));
    EXPECT_EQ(captions(*trade->theirInvMenu), (Strings{"Запчасти 1"}));
    EXPECT_EQ(trade->message.text(), "Условия сделки изменились: проверьте их и согласитесь снова");
    pumpFor(150);
    EXPECT_EQ(stub.count("PUT", "/api/character/deals/5/"), 0u);
    ASSERT_TRUE(trade->Accept.interactable());

    // The player has seen the new terms and presses again: the accept is of those.
    ASSERT_TRUE(ui->click(trade->Accept));
    EXPECT_EQ(waitBody("PUT", "/api/character/deals/5/"),
              (Json{{"accept", true}, {"last_modified", "2026-05-01T10:00:09Z"}}));
}

TEST_F(TradeTest, ACompletedDealIsAnnouncedOnceAndOkReturnsToANewDeal) {
    publishCharacter();
    store->player.forceSet(std::make_shared<PlayerDesc>());
    store->player.get()->character = kMe;
    stub.on("GET", "/api/character/12/", answer(200, R"({"pk":12,"name":"Вектор"})"));
    trade->UpdateTime = 1;
    DealSpec d;
    DealSpec done = d;
    done.status = 2;
    done.lastModified = "2026-05-01T10:01:00Z";
    stub.on("GET", "/api/character/deals/5/", answer(200, done.json()));
    int shown = 0;
    Subscription count = store->msgAction.subscribe([&](const MessagePtr& m) {
        if (m && m->text == "Сделка завершена")
            ++shown;
    });
    showDeal(d);
    ui->advanceBy(1.5, 0.25);
    ASSERT_TRUE(pumpUntil([&] { return shown == 1; }));
    EXPECT_EQ(trade->message.text(), "Сделка  совершена ");
    store->lastDeal.forceSet(store->lastDeal.get());
    ui->advanceBy(1.5, 0.25);
    pumpFor(150);
    EXPECT_EQ(shown, 1);

    const MessagePtr msg = store->msgAction.get();
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->actions.size(), 1u);
    EXPECT_EQ(msg->actions[0].name, "OK");
    msg->actions[0].action();
    EXPECT_EQ(store->lastDeal.get(), 0);
    EXPECT_EQ(store->msgAction.get(), nullptr);
    EXPECT_EQ(trade->message.text(), "Новая сделка");
    EXPECT_TRUE(trade->CreateByID.visible());
    EXPECT_EQ(trade->Deals.selectedIndex(), 0);
    EXPECT_TRUE(pumpUntil([&] { return stub.count("GET", "/api/character/12/") == 1; }));
}

class TradeOffTest : public TradeFixture {
public:
    TradeOffTest() { tradeOn = false; }
};

TEST_F(TradeOffTest, TheScreenStaysInactiveWithoutTheSwitch) {
    EXPECT_FALSE(trade->active());
    EXPECT_TRUE(scanner->Actions['p'].empty());
}

} // namespace
