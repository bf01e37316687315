// The price fields of the deal on show against a scripted store: a field shows the amount its
// edit sets from the moment it is typed, and ending an edit (Enter, or a tap elsewhere that takes
// the focus) sends only an amount that changed.

#include "fixture.hpp"

#include <QQuickView>
#include <QTest>

using namespace fb;
using namespace fb::test;
using Json = nlohmann::json;

namespace {

class TradeTerms : public TradeFixture {};

// Types into a field as a player does, without ending the edit (no Enter, the focus stays).
void typeWithoutEnter(UiHarness& ui, const InputField& field, const std::string& text) {
    ASSERT_TRUE(ui.click(field));
    QQuickView* v = &ui.scene().view();
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_Backspace);
    for (const QChar ch : QString::fromStdString(text))
        QTest::sendKeyEvent(QTest::Click, v, Qt::Key(ch.unicode()), QString(ch), Qt::NoModifier);
    ui.settle();
}

// A field shows the amount its edit sets from the moment it is typed: a copy of the deal
// published meanwhile neither overwrites what is being typed nor an amount on its way, and
// ending the edit again (the tap on "Согласиться" takes the focus) sends nothing stale.
TEST_F(TradeTerms, WhatIsTypedStaysOnShowAndTheAcceptTapSendsNoStaleAmount) {
    publishCharacter();
    DealSpec d;
    const auto priceBodies = [&] {
        std::vector<Json> out;
        for (const auto& r : requestsTo("PUT", "/api/character/deals/5/"))
            out.push_back(Json::parse(r.body));
        return out;
    };
    showDeal(d);

    // Being typed: a newer copy (the other side added something) keeps the typed text.
    typeWithoutEnter(*ui, trade->TheirPrice, "7");
    DealSpec other = d;
    other.ops = {{43, kMe, 22, 1}};
    other.lastModified = "2026-05-01T10:00:02Z";
    showDeal(other);
    EXPECT_EQ(trade->TheirPrice.text(), "7");
    EXPECT_TRUE(priceBodies().empty());

    // On its way (the answer is slow): a copy read before the server took it shows the old
    // price, and the field goes on showing what was sent.
    DealSpec priced = other;
    priced.price = -7;
    priced.lastModified = "2026-05-01T10:00:03Z";
    StubAnswer slow = answer(200, priced.json());
    slow.delay = std::chrono::milliseconds(600);
    stub.on("PUT", "/api/character/deals/5/", slow);
    QTest::keyClick(&ui->scene().view(), Qt::Key_Return);
    ui->settle();
    ASSERT_TRUE(pumpUntil([&] { return priceBodies().size() == 1; }));
    EXPECT_EQ(priceBodies()[0], (Json{{"price", -7}, {"accept", false}}));
    DealSpec stale = other;
    stale.ops.push_back({44, kMe, 22, 2});
    stale.lastModified = "2026-05-01T10:00:02.5Z";
    showDeal(stale);
    EXPECT_EQ(trade->TheirPrice.text(), "7");

    // The tap on accept ends the edit once more: no amount goes out again, and no accept
    // either while the change is on its way.
    stub.on("GET", "/api/character/deals/5/", answer(200, priced.json()));
    ASSERT_TRUE(ui->click(trade->Accept));
    EXPECT_EQ(trade->message.text(),
              "Ваше изменение ещё в пути: согласитесь, когда сделка обновится");
    ASSERT_TRUE(pumpUntil([&] { return store->DealOnShow()->price == -7; }));
    pumpFor(100);
    EXPECT_EQ(priceBodies().size(), 1u);
    EXPECT_EQ(trade->TheirPrice.text(), "7");

    // Answered: the accept is of those terms, and ending the edit still sends nothing.
    stub.clearRequests();
    stub.on("PUT", "/api/character/deals/5/", answer(200, priced.json()));
    showDeal(priced);
    ASSERT_TRUE(ui->click(trade->TheirPrice));
    ASSERT_TRUE(ui->click(trade->Accept));
    EXPECT_EQ(waitBody("PUT", "/api/character/deals/5/"),
              (Json{{"accept", true}, {"last_modified", "2026-05-01T10:00:03Z"}}));
    pumpFor(100);
    EXPECT_EQ(priceBodies().size(), 1u);
}

// An edit left unfinished when the player taps "Согласиться" is the player's last word on the
// amount: it goes out, and the accept does not go with it unseen.
TEST_F(TradeTerms, AnEditEndedByTheAcceptTapGoesOutWithoutAnAccept) {
    publishCharacter();
    DealSpec d;
    d.ops = {{41, 103, 10, 30}};
    stub.on("PUT", "/api/character/deal-operations/41/", answer(200, "{}"));
    stub.on("GET", "/api/character/deals/5/", answer(200, d.json()));
    showDeal(d);
    typeWithoutEnter(*ui, trade->Price, "35");
    ASSERT_TRUE(ui->click(trade->Accept));
    EXPECT_EQ(waitBody("PUT", "/api/character/deal-operations/41/").value("amount", 0), 35);
    EXPECT_EQ(trade->Price.text(), "35");
    EXPECT_EQ(trade->message.text(),
              "Ваше изменение ещё в пути: согласитесь, когда сделка обновится");
    pumpFor(150);
    EXPECT_EQ(stub.count("PUT", "/api/character/deals/5/"), 0u);
    // The server's older copy read meanwhile does not take the amount back off the screen.
    store->lastDeal.forceSet(5);
    EXPECT_EQ(trade->Price.text(), "35");
}

} // namespace
