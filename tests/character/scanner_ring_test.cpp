// What a code read offers: the registry's lists, refusals and builders, and the ring of buttons
// that shows them.

#include "scanner_fixture.hpp"

#include <cmath>
#include <numbers>

using namespace fb;
using fb::test::FakePlatform;
using fb::test::ScannerTest;

namespace {

TEST_F(ScannerTest, BuildersWinOverFixedListsAndMayOfferNothing) {
    std::vector<int> builtFor;
    scanner->RegisterQRAction('l', "Fixed", [](int) {});
    scanner->RegisterDynAction('l', [&](int id) {
        builtFor.push_back(id);
        QRActionList list;
        for (const char* name : {"Открыть", "Закрыть"}) {
            auto a = std::make_shared<QRAction>();
            a->Name = name;
            list.push_back(a);
        }
        return list;
    });
    scanner->RegisterQRAction('t', "Fixed too", [](int) {});
    scanner->RegisterDynAction('t', [](int) { return QRActionList{}; });

    startAndFrame();
    fake.decoder->deliver(std::string("l000007"));
    EXPECT_EQ(builtFor, std::vector<int>{7});
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть"}));
    EXPECT_EQ(status(), "Прочитан код l000007");
    // A code whose builder offers nothing says so: the player knows it was read.
    startAndFrame();
    fake.decoder->deliver(std::string("t000003"));
    EXPECT_EQ(status(), "Прочитан код t000003: здесь нечего сделать");
    EXPECT_TRUE(shownActions().empty());
    // The empty list replaces the lock's buttons, and nothing is asked of the player.
    scanner->ShowMenu('l', 7);
    ASSERT_EQ(shownActions().size(), 2u);
    scanner->ShowMenu('t', 3);
    EXPECT_TRUE(shownActions().empty());
    EXPECT_FALSE(store->msgAction.get());
}

// A refusal speaks for the whole type: no subsystem's action is offered for a refused number,
// while every other number offers them all.
TEST_F(ScannerTest, ARefusedCodeOffersNoneOfItsTypesActions) {
    scanner->RegisterQRAction('p', "Добавить контакт", [](int) {});
    scanner->RegisterQRAction('p', "Новая сделка", [](int) {});
    scanner->codes().RegisterRefusal('p', [](int n) -> std::optional<std::string> {
        if (n == 2)
            return std::string("это ваш собственный код");
        return std::nullopt;
    });
    scanner->ShowMenu('p', 5);
    ASSERT_EQ(shownActions().size(), 2u);
    startAndFrame();
    fake.decoder->deliver(std::string("p000002"));
    EXPECT_TRUE(shownActions().empty());
    EXPECT_EQ(status(), "Прочитан код p000002: это ваш собственный код");
    EXPECT_FALSE(scanner->cam);
    startAndFrame();
    fake.decoder->deliver(std::string("p000003"));
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}));
}

TEST_F(ScannerTest, RingStartsStraightUpAndGoesClockwise) {
    std::vector<Button> checked;
    for (const char* name : {"A1", "A2", "A3"}) {
        scanner->RegisterQRAction('x', name, [](int) {});
        scanner->Actions['x'].back()->Check = [&](const Button& b) { checked.push_back(b); };
    }
    scanner->ShowMenu('x', 5);
    const double r = scanner->Template.anchoredPosition().length();
    ASSERT_GT(r, 50);
    ASSERT_EQ(checked.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto& action = scanner->Actions['x'][static_cast<std::size_t>(k)];
        ASSERT_TRUE(action->button);
        EXPECT_TRUE(*action->button == checked[static_cast<std::size_t>(k)]);
        EXPECT_EQ(action->button->caption(), action->Name);
        EXPECT_TRUE(action->button->parent() == scanner->canvas());
        const Vec2 p = action->button->anchoredPosition();
        // Clockwise angle from straight up, in degrees.
        double deg = std::atan2(p.x, p.y) * 180 / std::numbers::pi;
        if (deg < -1e-6)
            deg += 360;
        EXPECT_NEAR(deg, 120.0 * k, 0.5);
        EXPECT_NEAR(p.length(), r, 0.5);
    }
}

// A person read twice and then a lock, as a player walking past them would: only the lock's
// actions are on screen and take taps. A disabled button keeps its tap (nothing under it runs),
// and once the lock's list is done no earlier code's buttons come back.
TEST_F(ScannerTest, EachCodeReadReplacesTheRingAndOnlyItsActionsTakeTaps) {
    std::vector<std::string> ran;
    auto record = [&ran](const std::string& name) {
        return [&ran, name](int id) { ran.push_back(name + ":" + std::to_string(id)); };
    };
    scanner->RegisterQRAction('p', "Добавить контакт", record("Добавить контакт"));
    scanner->RegisterQRAction('p', "Новая сделка", record("Новая сделка"));
    scanner->RegisterDynAction('l', [&](int) {
        QRActionList list;
        for (const char* name : {"Открыть", "Закрыть", "Взломать"}) {
            auto a = std::make_shared<QRAction>();
            a->Name = name;
            a->Action = record(name);
            // The lock's owner key is missing: opening is not allowed.
            if (std::string(name) == "Открыть")
                a->Check = [](const Button& b) { Button(b).setInteractable(false); };
            list.push_back(a);
        }
        return list;
    });

    for (const char* code : {"p000005", "p000006"}) {
        startAndFrame();
        fake.decoder->deliver(std::string(code));
        EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}))
            << code;
    }
    startAndFrame();
    fake.decoder->deliver(std::string("l000007"));
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть", "Взломать"}));

    const Button open = shownButton("Открыть");
    ASSERT_FALSE(open.interactable());
    h.settle();
    const Vec2 openAt = open.windowCenter();
    ASSERT_TRUE(h.click(open));
    EXPECT_TRUE(ran.empty()) << ran.front();
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Открыть", "Закрыть", "Взломать"}));

    ASSERT_TRUE(h.click(shownButton("Закрыть")));
    EXPECT_EQ(ran, std::vector<std::string>{"Закрыть:7"});
    EXPECT_TRUE(shownActions().empty());
    // Where the person's buttons were, nothing is left to tap.
    h.clickAt(openAt);
    EXPECT_EQ(ran, std::vector<std::string>{"Закрыть:7"});
    ran.clear();
    scanner->ShowMenu('p', 9);
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Добавить контакт", "Новая сделка"}));
    ASSERT_TRUE(h.click(shownButton("Новая сделка")));
    EXPECT_EQ(ran, std::vector<std::string>{"Новая сделка:9"});
}

TEST_F(ScannerTest, TapRunsItsActionOnceAndHidesItsList) {
    std::vector<std::string> ran;
    for (const char* name : {"Изучить", "Осмотреть"})
        scanner->RegisterQRAction('a', name, [&, name](int id) {
            ran.push_back(std::string(name) + ":" + std::to_string(id));
        });
    scanner->RegisterQRAction('m', "Лечить",
                              [&](int id) { ran.push_back("m:" + std::to_string(id)); });
    scanner->ShowMenu('a', 2);
    ASSERT_EQ(shownActions().size(), 2u);
    ASSERT_TRUE(h.click(shownButton("Осмотреть")));
    EXPECT_EQ(ran, std::vector<std::string>{"Осмотреть:2"});
    EXPECT_TRUE(shownActions().empty());
    for (const auto& a : scanner->Actions['a'])
        EXPECT_FALSE(a->button);

    // The same list shown again runs with its new number.
    scanner->ShowMenu('m', 9);
    scanner->ShowMenu('a', 3);
    EXPECT_EQ(shownActions(), (std::vector<std::string>{"Изучить", "Осмотреть"}));
    ASSERT_TRUE(h.click(shownButton("Изучить")));
    EXPECT_EQ(ran, (std::vector<std::string>{"Осмотреть:2", "Изучить:3"}));
    EXPECT_TRUE(shownActions().empty());
}

// The registry is the app's, not the scanner's: what was registered before the scanner was
// made is offered by it, later registrations reach it too, and a cleared registry offers
// nothing.
TEST(ScannerCodeActions, SharedRegistryFilledBeforeTheScannerExists) {
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    DataStorage store(DataStorage::Options{}, settings, secrets);
    auto codes = std::make_shared<CodeActions>();
    std::vector<int> ran;
    codes->RegisterQRAction('i', "Забрать предмет", [&](int id) { ran.push_back(id); });

    FakePlatform fake;
    fb::test::UiHarness h;
    auto& sw = h.scene().create<Switcher>();
    sw.setActive(false);
    auto& scanner = h.scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make(),
                                              codes);
    sw.Screens = {&scanner};
    h.start();
    h.lookAt(scanner);
    auto shown = [&] {
        std::vector<std::string> out;
        for (const Item& c : scanner.canvas().children()) {
            if (c.name().rfind("QRAction-", 0) == 0 && c.visible())
                out.push_back(Button(c).caption());
        }
        return out;
    };

    scanner.ParseData(std::string("i000042"));
    ASSERT_EQ(shown(), std::vector<std::string>{"Забрать предмет"});
    ASSERT_TRUE(h.click(scanner.canvas().child<Button>("QRAction-Забрать предмет")));
    EXPECT_EQ(ran, std::vector<int>{42});
    EXPECT_TRUE(shown().empty());

    codes->RegisterQRAction('i', "Второе", [](int) {});
    scanner.ParseData(std::string("i000001"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Забрать предмет", "Второе"}));

    codes->clear();
    scanner.ParseData(std::string("i000001"));
    EXPECT_EQ(scanner.textScanner.text(), "Не найден тип i");
}

} // namespace
