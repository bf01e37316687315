// What the trade screen shows, from the records alone: no QML, no server.

#include "data/codec.hpp"
#include "trade/credits_edits.hpp"
#include "trade/trade_view.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace fb;
using Json = nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

constexpr std::int32_t kMe = 12;
constexpr std::int32_t kThem = 103;

const char* kTypes = R"([
    {"pk":10,"name":"Credits","tradable":true,"integer":true},
    {"pk":13,"name":"Contact"},
    {"pk":14,"name":"File","tradable":true,"replicable":true},
    {"pk":20,"name":"Панацелин","tradable":true},
    {"pk":22,"name":"Запчасти","tradable":true,"integer":true}
])";

Json op(int pk, int buyer, int feature, int amount, int resource = 0) {
    return {{"pk", pk},
            {"type", 1},
            {"deal", 5},
            {"buyer", buyer},
            {"operation", "Trade"},
            {"feature", feature},
            {"amount", amount},
            {"resource", resource}};
}

DealPtr deal(Json fields = Json::object()) {
    Json d = {{"pk", 5},
              {"initiator", kMe},
              {"acceptor", kThem},
              {"price", 0},
              {"status", 0},
              {"operations", Json::array()},
              {"last_modified", "2026-05-01T10:00:00Z"}};
    d.update(fields);
    return std::make_shared<DealDesc>(json::parse<DealDesc>(d.dump(), CompactSettings()));
}

class TradeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        types.LoadByJson(kTypes, CompactSettings());
        Json fs = Json::array();
        fs.push_back({{"pk", 1}, {"type", 13}, {"name", "Contact"}, {"value", "103"}});
        fs.push_back(
            {{"pk", 60}, {"type", 10}, {"name", "Credits"}, {"value", "500"}, {"resource", 60}});
        fs.push_back(
            {{"pk", 80}, {"type", 22}, {"name", "Запчасти"}, {"value", "4"}, {"resource", 80}});
        fs.push_back(
            {{"pk", 90}, {"type", 20}, {"name", "Панацелин"}, {"value", "1"}, {"resource", 90}});
        const Json ch{{"pk", kMe}, {"name", "Вектор"}, {"features", fs}};
        character = std::make_shared<CharacterDesc>(
            json::parse<CharacterDesc>(ch.dump(), CompactSettings()));
        peers.push_back(TradePeer{0, "Выберите контрагента", {}});
        peers.push_back(TradePeer{kThem, "Орма", {}});
    }

    TradeView view(const DealPtr& onShow, const TradeEdit& edit = {},
                   std::vector<DealPtr> held = {}) {
        TradeInputs in;
        in.character = character;
        in.deal = onShow;
        in.deals = held.empty() && onShow ? std::vector<DealPtr>{onShow} : held;
        in.types = &types;
        in.peers = &peers;
        return BuildTradeView(in, edit);
    }

    static Strings labels(const std::vector<TradeRow>& rows) {
        Strings out;
        for (const auto& r : rows)
            out.push_back(r.own ? "own:" + r.label : r.label);
        return out;
    }

    _FeatureType types;
    CharacterPtr character;
    std::vector<TradePeer> peers;
};

TEST_F(TradeViewTest, WhichControlsAreOnWithAndWithoutADeal) {
    struct Case {
        const char* name;
        TradeMode mode;
        int status; // -1: no deal on show
        bool peer, prices, accept, addItem, create, removable;
        const char* message;
    };
    const Case cases[] = {
        {"no deal, open", TradeMode::Created, -1, true, true, true, false, true, true,
         "Новая сделка"},
        {"no deal, done", TradeMode::Done, -1, false, false, false, false, false, false,
         "Новая сделка"},
        {"open deal, open", TradeMode::Created, 0, false, true, true, true, false, true,
         "Сделка  создана "},
        {"failed deal, failed", TradeMode::Failed, 1, false, false, false, true, false, false,
         "Сделка  провалена "},
        {"done deal, done", TradeMode::Done, 2, false, false, false, true, false, false,
         "Сделка  совершена "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeEdit edit;
        edit.mode = c.mode;
        const DealPtr d = c.status < 0 ? nullptr : deal({{"status", c.status}});
        const TradeView v = view(d, edit, d ? std::vector<DealPtr>{d} : std::vector<DealPtr>{});
        EXPECT_EQ(v.dealActive, d != nullptr);
        EXPECT_EQ(v.peerEnabled, c.peer);
        ASSERT_TRUE(v.pricesEnabled.has_value());
        EXPECT_EQ(*v.pricesEnabled, c.prices);
        EXPECT_EQ(v.acceptEnabled, c.accept);
        EXPECT_EQ(v.addItemEnabled, c.addItem);
        EXPECT_EQ(v.createVisible, c.create);
        EXPECT_EQ(v.rowsRemovable, c.removable);
        EXPECT_EQ(v.message, c.message);
        EXPECT_EQ(v.createdEnabled, c.mode != TradeMode::Created);
        EXPECT_EQ(v.doneEnabled, c.mode != TradeMode::Done);
        EXPECT_EQ(v.failedEnabled, c.mode != TradeMode::Failed);
    }
    // A status the app does not know leaves the price fields as they are.
    const TradeView odd = view(deal({{"status", 7}}));
    EXPECT_EQ(odd.message, "Сделка Статус 7 неизвестен");
    EXPECT_FALSE(odd.pricesEnabled.has_value());
    // A deal completed while the open deals are listed is announced; in its own list it is not.
    EXPECT_TRUE(view(deal({{"status", 2}})).announceDone);
    TradeEdit done;
    done.mode = TradeMode::Done;
    EXPECT_FALSE(view(deal({{"status", 2}}), done).announceDone);
}

TEST_F(TradeViewTest, EachSideSeesItsOwnAcceptanceAndTheOtherOne) {
    struct Case {
        bool iInitiate, initiatorAccepted, acceptorAccepted, pending;
        const char* mine;
        bool mineOn;
        const char* theirs;
    };
    const Case cases[] = {
        {true, false, false, false, "Согласиться", true, "Не согласен"},
        {true, true, false, false, "Согласен", false, "Не согласен"},
        {true, false, true, false, "Согласиться", true, "Согласен"},
        {false, true, false, false, "Согласиться", true, "Согласен"},
        {false, false, true, false, "Согласен", false, "Не согласен"},
        // An accept on its way: not pressed twice.
        {true, false, false, true, "Согласиться", false, "Не согласен"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iInitiate) + std::to_string(c.initiatorAccepted) +
                     std::to_string(c.acceptorAccepted) + std::to_string(c.pending));
        const DealPtr d = deal({{"initiator", c.iInitiate ? kMe : kThem},
                                {"acceptor", c.iInitiate ? kThem : kMe},
                                {"initiator_accepted", c.initiatorAccepted},
                                {"acceptor_accepted", c.acceptorAccepted}});
        TradeEdit edit;
        edit.acceptPending = c.pending;
        const TradeView v = view(d, edit);
        EXPECT_EQ(v.acceptCaption, c.mine);
        EXPECT_EQ(v.acceptEnabled, c.mineOn);
        EXPECT_EQ(v.theirAcceptCaption, c.theirs);
        // The counterparty is picked in the list whichever side opened the deal.
        EXPECT_EQ(v.peerSelected, 1);
        EXPECT_EQ(v.dealOptions, (Strings{"Новая сделка", "Орма 0c"}));
        EXPECT_EQ(v.dealSelected, 1);
    }
}

// My field is my credits offer; theirs is the deal price they pay, the amount its edit sets.
// The deal price I pay is a line under my field; a credits offer of theirs is one of their rows.
TEST_F(TradeViewTest, CreditsAndTheDealPriceShowOnTheSideThatPays) {
    struct Case {
        const char* name;
        bool iInitiate;
        int price;
        Json ops;
        const char* myField;
        const char* theirField;
        const char* myPrice;
        Strings mine, theirs;
    };
    const Case cases[] = {
        {"nothing", true, 0, Json::array(), "0", "0", "", {}, {}},
        {"both credits",
         true,
         0,
         {op(1, kThem, 10, 30), op(2, kMe, 10, 70)},
         "30",
         "0",
         "",
         {},
         {"Кредиты 70"}},
        {"I initiate and pay", true, 50, Json::array(), "0", "0", "Цена сделки: 50c", {}, {}},
        {"I initiate, they pay", true, -50, Json::array(), "0", "50", "", {}, {}},
        {"they initiate and pay", false, 50, Json::array(), "0", "50", "", {}, {}},
        {"they initiate, I pay", false, -50, Json::array(), "0", "0", "Цена сделки: 50c", {}, {}},
        {"they pay and offer credits",
         true,
         -10,
         {op(2, kMe, 10, 70)},
         "0",
         "10",
         "",
         {},
         {"Кредиты 70"}},
        {"lowest price",
         true,
         std::numeric_limits<std::int32_t>::min(),
         Json::array(),
         "0",
         "2147483648",
         "",
         {},
         {}},
        {"credits of 0 are a row", true, 0, {op(1, kThem, 10, 0)}, "0", "0", "", {"Кредиты 0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DealPtr d = deal({{"initiator", c.iInitiate ? kMe : kThem},
                                {"acceptor", c.iInitiate ? kThem : kMe},
                                {"price", c.price},
                                {"operations", c.ops}});
        const TradeView v = view(d);
        EXPECT_EQ(v.price, c.myField);
        EXPECT_EQ(v.theirPrice, c.theirField);
        EXPECT_EQ(v.myDealPrice, c.myPrice);
        EXPECT_EQ(labels(v.mine), c.mine);
        EXPECT_EQ(labels(v.theirs), c.theirs);
    }
    // While my latest credits edit is not in the server's copy yet, my field shows it.
    TradeEdit sent;
    sent.myCreditsSent = 45;
    EXPECT_EQ(view(deal({{"operations", {op(1, kThem, 10, 30)}}}), sent).price, "45");

    // What the counterparty pays goes out as the deal's price, signed from the initiator.
    EXPECT_EQ(PriceTheyPay(*deal(), kMe, 20), -20);
    EXPECT_EQ(PriceTheyPay(*deal({{"initiator", kThem}, {"acceptor", kMe}}), kMe, 20), 20);
    EXPECT_EQ(PriceTheyPay(*deal(), kMe, std::numeric_limits<std::int32_t>::min()), std::nullopt);
}

// Two credits offers on one side (two quick edits before the deal is read again add two): the
// field shows the one an edit changes, and the other is a row of its own.
TEST_F(TradeViewTest, TheCreditsFieldShowsTheOperationItsEditChanges) {
    const DealPtr d = deal({{"operations", {op(41, kThem, 10, 40), op(42, kThem, 10, 50)}}});
    const TradeView v = view(d);
    EXPECT_EQ(v.price, "40");
    ASSERT_EQ(labels(v.mine), (Strings{"Кредиты 50"}));
    EXPECT_EQ(v.mine[0].op.pk, 42);

    const CreditsChange update = MyCreditsChange(*d, kMe, 10, 45);
    EXPECT_EQ(update.kind, CreditsChange::Kind::Update);
    EXPECT_EQ(update.op.pk, 41);
    EXPECT_EQ(update.op.amount, 45);
    const CreditsChange remove = MyCreditsChange(*d, kMe, 10, 0);
    EXPECT_EQ(remove.kind, CreditsChange::Kind::Remove);
    EXPECT_EQ(remove.op.pk, 41);
    // The counterparty's credits offer is never what my field changes.
    const CreditsChange add =
        MyCreditsChange(*deal({{"operations", {op(40, kMe, 10, 70)}}}), kMe, 10, 0);
    EXPECT_EQ(add.kind, CreditsChange::Kind::Add);
    EXPECT_EQ(json::write(add.op, Form::Compact),
              R"({"deal":5,"buyer":103,"operation":"Trade","feature":10})");
}

// A price corrected before the server's answer to its add must change the one operation the
// add made, never add a second one.
TEST(CreditsEdits, AnEditWhileTheAddIsInFlightChangesTheAddedOperation) {
    using Kind = CreditsChange::Kind;
    struct Step {
        const char* what;
        int amount; // typed; -1: the add's answer arrives (with key 77) instead
        std::optional<Kind> sent;
        int pk; // of the operation sent
        int sentAmount;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"corrected once",
         {{"type 10", 10, Kind::Add, 0, 10},
          {"type 20 in flight", 20, std::nullopt, 0, 0},
          {"answer", -1, Kind::Update, 77, 20}}},
        {"the latest correction wins",
         {{"type 10", 10, Kind::Add, 0, 10},
          {"type 20", 20, std::nullopt, 0, 0},
          {"type 30", 30, std::nullopt, 0, 0},
          {"answer", -1, Kind::Update, 77, 30}}},
        {"corrected to nothing",
         {{"type 10", 10, Kind::Add, 0, 10},
          {"type 0", 0, std::nullopt, 0, 0},
          {"answer", -1, Kind::Remove, 77, 10},
          {"type 5 again", 5, Kind::Add, 0, 5}}},
        {"corrected back to the amount sent",
         {{"type 10", 10, Kind::Add, 0, 10},
          {"type 20", 20, std::nullopt, 0, 0},
          {"type 10", 10, std::nullopt, 0, 0},
          {"answer", -1, std::nullopt, 0, 0}}},
        {"an edit after the answer, before the deal is read again",
         {{"type 10", 10, Kind::Add, 0, 10},
          {"answer", -1, std::nullopt, 0, 0},
          {"type 20", 20, Kind::Update, 77, 20},
          {"type 0", 0, Kind::Remove, 77, 20},
          {"type 3", 3, Kind::Add, 0, 3}}},
    };
    const DealPtr shown = deal(); // the copy on show never has the operation here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreditsEdits edits;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            std::optional<CreditsChange> out;
            if (s.amount < 0) {
                DealOperationDesc made;
                made.pk = 77;
                out = edits.added(5, made);
            } else {
                out = edits.edit(*shown, kMe, 10, s.amount);
            }
            ASSERT_EQ(out.has_value(), s.sent.has_value());
            if (!out)
                continue;
            EXPECT_EQ(out->kind, *s.sent);
            EXPECT_EQ(out->op.pk, s.pk);
            EXPECT_EQ(out->op.amount, s.sentAmount);
            EXPECT_EQ(out->op.buyer, kThem);
            EXPECT_EQ(out->op.feature, 10);
            EXPECT_EQ(out->op.deal, 5);
        }
    }
}

TEST(CreditsEdits, AFailedAddDropsTheWaitingEditAndAReadCopyTakesOver) {
    const DealPtr empty = deal();
    CreditsEdits edits;
    ASSERT_TRUE(edits.edit(*empty, kMe, 10, 10));
    EXPECT_FALSE(edits.edit(*empty, kMe, 10, 20));
    edits.addFailed(5);
    EXPECT_FALSE(edits.adding(5));
    EXPECT_FALSE(edits.added(5, DealOperationDesc{})); // nothing waits any more
    // The field shows the server's credits again; the next edit starts from them.
    const auto again = edits.edit(*empty, kMe, 10, 15);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, CreditsChange::Kind::Add);

    // An answer without the operation's key cannot be addressed: the waiting edit is dropped.
    EXPECT_FALSE(edits.edit(*empty, kMe, 10, 25));
    EXPECT_FALSE(edits.added(5, DealOperationDesc{}));
    EXPECT_FALSE(edits.adding(5));

    // Once a read copy holds our operation, the copy decides (here: it was changed to 40).
    ASSERT_TRUE(edits.edit(*empty, kMe, 10, 10));
    DealOperationDesc made;
    made.pk = 77;
    EXPECT_FALSE(edits.added(5, made));
    const DealPtr read = deal({{"operations", {op(77, kThem, 10, 40)}}});
    edits.published(*read);
    const auto fromCopy = edits.edit(*read, kMe, 10, 0);
    ASSERT_TRUE(fromCopy);
    EXPECT_EQ(fromCopy->kind, CreditsChange::Kind::Remove);
    EXPECT_EQ(fromCopy->op.amount, 40);
}

TEST_F(TradeViewTest, RowsOfBothSidesAndWhatThePickerOffers) {
    const DealPtr d = deal({{"operations",
                             {op(1, kMe, 501, 0, 501), op(2, kMe, 22, 2), op(3, kThem, 80, 0, 80),
                              op(4, kThem, 0, 0, 999), op(5, kThem, 77, 3)}}});
    TradeEdit edit;
    TradeView v = view(d, edit);
    EXPECT_EQ(labels(v.theirs), (Strings{"Передача:\nпредмет №501", "Запчасти 2"}));
    EXPECT_EQ(labels(v.mine),
              (Strings{"own:Запчасти", "Передача:\nпредмет №999", "Признак 77: 3"}));
    EXPECT_EQ(v.mine[0].ft, (*character->features)[2]);
    EXPECT_TRUE(v.offer.empty());

    edit.picking = true;
    edit.addItemBlocked = true;
    v = view(d, edit);
    EXPECT_FALSE(v.addItemEnabled);
    // Tradable things the deal does not hold yet: credits and Панацелин, not the parts.
    ASSERT_EQ(v.offer.size(), 2u);
    EXPECT_EQ(v.offer[0]->resource, 60);
    EXPECT_EQ(v.offer[1]->resource, 90);

    // Without a character nothing tells the sides apart: no rows and no deal options.
    character = nullptr;
    v = view(d);
    EXPECT_TRUE(v.mine.empty() && v.theirs.empty());
    EXPECT_EQ(v.dealOptions, (Strings{"Новая сделка"}));
    EXPECT_FALSE(v.credits.has_value());
}

TEST_F(TradeViewTest, TheListShowsOneStatusPerModeWithNamesAndAmounts) {
    const std::vector<DealPtr> held = {
        deal({{"pk", 5},
              {"initiator", 104},
              {"acceptor", kMe},
              {"operations", {op(1, kMe, 10, 30)}}}),
        deal({{"pk", 6}}),
        deal({{"pk", 7}, {"status", 2}}),
        deal({{"pk", 8}, {"status", 1}, {"operations", {op(2, kThem, 10, 15)}}}),
    };
    struct Case {
        TradeMode mode;
        Strings options;
        std::vector<std::int32_t> keys;
    };
    for (const Case& c :
         {Case{TradeMode::Created, {"Новая сделка", "Неизвестно 30c", "Орма 0c"}, {0, 5, 6}},
          Case{TradeMode::Done, {"Выберите сделку", "Орма 0c"}, {0, 7}},
          Case{TradeMode::Failed, {"Выберите сделку", "Орма 15c"}, {0, 8}}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TradeEdit edit;
        edit.mode = c.mode;
        const TradeView v = view(held[1], edit, held);
        EXPECT_EQ(v.dealOptions, c.options);
        EXPECT_EQ(v.dealKeys, c.keys);
        // The deal on show is selected where it is listed, else nothing is.
        EXPECT_EQ(v.dealSelected, c.mode == TradeMode::Created ? 2 : 0);
    }
    TradeEdit note;
    note.note = "Выберите контрагента";
    EXPECT_EQ(view(nullptr, note, held).message, "Выберите контрагента");
    EXPECT_EQ(view(nullptr, {}, held).credits, std::optional<std::string>("Кредиты (макс 500)"));
}

} // namespace
