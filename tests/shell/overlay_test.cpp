// The overlay (messages, error panel, frame-rate label) and the main menu, on their real QML.

#include "shell/mainmenu.hpp"
#include "shell/progress.hpp"
#include "shell_fixture.hpp"

#include <QQuickView>
#include <QTest>

#include <atomic>
#include <cmath>
#include <numbers>

using namespace fb;
using namespace fb::test;

namespace {

class OverlayTest : public ShellFixture {
protected:
    // The base class comes first, since the store, the switcher and the ui used here are its
    // members. The overlay joins the switcher's screens before ui->start(), and settle() lets the
    // layout finish so that tests can read positions at once.
    void SetUp() override {
        ShellFixture::SetUp();
        screen("CharMenu", {0, 0, 0});
        progress = &ui->scene().create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
        sw->Screens.push_back(progress);
        ui->start();
        ui->settle();
    }
    // Points into the ui's scene, which owns the object; a test that resets ui must not use it
    // afterwards.
    Progress* progress = nullptr;
};

// Follows one message through its life: set in the store, laid out as three buttons, closed by one
// click that runs one action.
TEST_F(OverlayTest, MessageButtonsSpreadAcrossThePanelAndCloseAfterOneRun) {
    EXPECT_FALSE(progress->message.visible());
    std::vector<std::string> ran;
    // The first action comes with the constructor, the others through AddAction; the buttons
    // appear in that order.
    auto msg = std::make_shared<ShowMessage>("Выбор", "A", [&] { ran.push_back("A"); });
    msg->AddAction("B", [&] { ran.push_back("B"); });
    msg->AddAction("C", [&] { ran.push_back("C"); });
    store->msgAction.forceSet(msg);
    ui->settle();
    ASSERT_TRUE(progress->message.visible());
    EXPECT_EQ(progress->messageText.text(), "Выбор");
    ASSERT_EQ(progress->messageButtons.size(), 3u);
    const double w = progress->message.rect().width;
    const char* names[] = {"Button-A", "Button-B", "Button-C"};
    for (int k = 0; k < 3; ++k) {
        const Button& b = progress->messageButtons[static_cast<std::size_t>(k)];
        EXPECT_EQ(b.name(), names[k]);
        EXPECT_EQ(b.caption(), std::string(1, static_cast<char>('A' + k)));
        // Positions count from the panel's centre, so adding w / 2 gives the distance from its
        // left edge. Three buttons stand at w/4, w/2 and 3w/4.
        EXPECT_NEAR(b.anchoredPosition().x + w / 2, (k + 1) * w / 4, 1e-6);
        EXPECT_DOUBLE_EQ(b.anchoredPosition().y,
                         progress->messageButtonTemplate.anchoredPosition().y);
    }
    // The buttons are made from the template, which must stay hidden or it would show as one more
    // button.
    EXPECT_FALSE(progress->messageButtonTemplate.visible());

    // A copy and not a reference: the click empties messageButtons, and a reference into it would
    // dangle.
    const Button second = progress->messageButtons[1];
    ASSERT_TRUE(ui->click(second));
    ui->settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(progress->messageButtons.empty());
    EXPECT_FALSE(progress->message.visible());
    // The buttons must be gone from the panel itself as well, not just from the list.
    EXPECT_FALSE(progress->message.findChild("Button-A").valid());
}

TEST_F(OverlayTest, StoreMessageWithOkClosesAndErrorPanelFollowsMsgText) {
    store->ShowMessage("Готово");
    ui->settle();
    ASSERT_EQ(progress->messageButtons.size(), 1u);
    // A lone button sits in the middle: w/2 from the left edge is 0 from the centre.
    EXPECT_NEAR(progress->messageButtons[0].anchoredPosition().x, 0.0, 1e-6);
    ASSERT_TRUE(ui->click(progress->messageButtons[0]));
    ui->settle();
    // Closing clears the store's message too, so the store and the overlay agree that nothing is
    // shown.
    EXPECT_EQ(store->msgAction.get(), nullptr);
    EXPECT_FALSE(progress->message.visible());

    int shown = 0;
    // Counts the texts that aren't empty, so the clearing further down would not count.
    auto sub = store->msgText.subscribePresent([&](const OptText& t) { shown += !t->empty(); });
    store->msgText.forceSet(std::string("Ошибка HTTP NotFound"));
    // The same text once more: forceSet must notify even without a change, so an error that
    // happens twice is announced twice.
    store->msgText.forceSet(std::string("Ошибка HTTP NotFound"));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(progress->Scroll.visible());
    EXPECT_EQ(progress->ScrollText.text(), "Ошибка HTTP NotFound");
    // An empty text, and not just a missing one, closes the panel.
    store->msgText.forceSet(std::string());
    EXPECT_FALSE(progress->Scroll.visible());

    store->msgProgress.forceSet(std::string("Игрок загружен"));
    EXPECT_EQ(progress->progText.text(), "Игрок загружен");
}

// The overlay's units are the view's pixels divided by its scale.
Vec2 insideFrom(const Item& item, double dxUnits, double dyUnits, double scale) {
    const Vec2 c = item.windowCenter();
    return {c.x + dxUnits * scale, c.y + dyUnits * scale};
}

TEST_F(OverlayTest, MessageButtonsNeverOverlapAndKeepTheirCentresAtEveryPhoneSize) {
    const std::pair<int, int> sizes[] = {{360, 640}, {540, 960}, {1080, 2340}};
    const std::vector<std::vector<std::string>> sets = {
        {"OK"},
        {"Себе", "Отмена"},
        {"Себе", "Другому", "Отмена"},
        {"Первый", "Второй", "Третий", "Четвёртый", "Пятый"},
    };
    for (const auto& [w, h] : sizes) {
        // Builds its own window for each size and leaves the fixture's alone, as the layout
        // depends on the window's width and height.
        UiHarness view(w, h);
        auto& here = view.scene().create<Switcher>();
        auto& overlay = view.scene().create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
        here.Screens.push_back(&overlay);
        view.start();
        view.settle();
        for (const auto& captions : sets) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << ", " << captions.size());
            auto msg = std::make_shared<ShowMessage>("Кому?", captions[0], [] {});
            for (std::size_t i = 1; i < captions.size(); ++i)
                msg->AddAction(captions[i], [] {});
            // Hands the message straight to the overlay, since this window is apart from the
            // fixture's store.
            overlay.ShowMessageNow(msg);
            view.settle();
            const double pw = overlay.message.rect().width;
            const double n = static_cast<double>(captions.size());
            // Far to the left of any button, so the first one passes the overlap check.
            double lastRight = -1e9;
            for (std::size_t k = 0; k < captions.size(); ++k) {
                const Button& b = overlay.messageButtons[k];
                const double centre = b.anchoredPosition().x + pw / 2;
                // n buttons divide the panel into n + 1 equal parts. With five the centres are at
                // pw/6, 2pw/6 and so on up to 5pw/6, whatever the buttons' width.
                EXPECT_NEAR(centre, static_cast<double>(k + 1) * pw / (n + 1), 1e-6);
                const double left = centre - b.width() / 2;
                EXPECT_GT(left, lastRight) << b.name(); // a gap, never an overlap
                // Together with the next check this keeps the outer buttons inside the panel.
                EXPECT_GE(left, 0.0);
                EXPECT_LE(centre + b.width() / 2, pw);
                // Still a touch target (48 dp: the theme's 72 units) up to five buttons.
                EXPECT_GE(b.width(), 72.0);
                lastRight = centre + b.width() / 2;
            }
            // Closes the message, so the next set of captions starts from an empty panel.
            overlay.ShowMessageNow(nullptr);
            view.settle();
        }
    }
}

// Puts a screen with a button behind the overlay and counts the taps that reach it.
TEST_F(OverlayTest, TheMessageBoxAndTheErrorPanelTakeEveryTapInsideTheirFrame) {
    auto& behind = ui->loadScreen("tests/shell/qml/Behind.qml");
    ui->lookAt(behind);
    int under = 0;
    auto sub = behind.find<Button>("Under").onClick([&] { ++under; });
    const double k = ui->scene().overlayScale();

    // Nothing shown: the tap goes through to the screen, so the check below can fail.
    ui->clickAt(insideFrom(progress->message, 0, -60, k));
    // This one tap is the whole count for the rest of the test: under must still be 1 after each
    // tap on the box and on the panel.
    EXPECT_EQ(under, 1);

    store->ShowMessage("Применить к себе?");
    ui->settle();
    ASSERT_TRUE(progress->message.visible());
    // The text's middle, and an empty corner of the box.
    const double hw = progress->message.rect().width / 2;
    // Half sizes, to reach the corner from the centre: the second tap lands 6 units inside the
    // box's left and upper edges, away from text and buttons.
    const double hh = progress->message.rect().height / 2;
    ui->clickAt(insideFrom(progress->message, 0, -60, k));
    ui->clickAt(insideFrom(progress->message, -hw + 6, -hh + 6, k));
    ui->settle();
    EXPECT_EQ(under, 1);
    // Taps inside the frame are swallowed and must not close the box either.
    EXPECT_TRUE(progress->message.visible());

    store->msgText.forceSet(std::string("Неверный номер игрока или PIN"));
    ui->settle();
    ASSERT_TRUE(progress->Scroll.visible());
    const double sw2 = progress->Scroll.rect().width / 2;
    ui->clickAt(insideFrom(progress->Scroll, -sw2 + 6, 0, k)); // the frame's left margin
    ui->clickAt(insideFrom(progress->Scroll, 0, 0, k));        // over the text
    ui->settle();
    EXPECT_EQ(under, 1);
    EXPECT_TRUE(progress->Scroll.visible());
}

// The error strip takes the top line's place: its lower edge is the top line's, above the first
// control of every screen (the trade screen's filter, 46 units down its 960-unit canvas). A tap
// on its text shows the whole text, with the retry when there is one.
TEST_F(OverlayTest, TheErrorStripTakesTheTopLineAndATapShowsAllOfIt) {
    constexpr double firstControlTop = 46;
    const double k = ui->scene().overlayScale();
    const std::string text = "Нельзя создать сделку с самим собой: выберите другого контрагента";
    store->msgText.forceSet(text);
    ui->settle();
    ASSERT_TRUE(progress->Scroll.visible());
    const Item bar = progress->find("topBar");
    // The centre is in pixels already but the height is in overlay units, so just the height is
    // multiplied by the scale.
    auto bottomOf = [k](const Item& i) { return i.windowCenter().y + i.rect().height / 2 * k; };
    EXPECT_NEAR(bottomOf(progress->Scroll), bottomOf(bar), 0.5);
    // Pixels for one unit of a 960-unit canvas. In a view 1920 pixels high that is 2, and the
    // strip would have to end by pixel 92.
    const double unit = ui->camera().pixelHeight() / 960.0;
    EXPECT_LE(bottomOf(progress->Scroll), firstControlTop * unit + 0.5);

    // The tap turns the strip's text into an ordinary message in the store, which the overlay then
    // shows in its box.
    ASSERT_TRUE(ui->click(progress->ScrollMore));
    const MessagePtr shown = store->msgAction.get();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, text);
    ASSERT_EQ(shown->actions.size(), 1u); // a refusal: nothing to send again
    EXPECT_EQ(shown->actions[0].name, "OK");
    EXPECT_TRUE(progress->message.visible());
}

// Ties an error to the kind of request that caused it: a later success clears it if it is of the
// same kind and no newer text has taken its place.
TEST_F(OverlayTest, TheErrorPanelClosesWhenTheSameKindOfRequestNextSucceeds) {
    scriptPlayer(); // what the startup loads after a login, so nothing else fails
    scriptLogin(400);
    store->RequestCookie(7, "0000");
    ASSERT_TRUE(pumpUntil([&] { return progress->Scroll.visible(); }));
    EXPECT_EQ(progress->ScrollText.text(), "Неверный номер игрока или PIN");

    // Another kind of request succeeding leaves the login's error in view.
    store->LoadFeatureTypes();
    // Waits until the request has gone out, then gives its answer time to arrive. As nothing
    // should change on screen, there is no visible sign to wait for.
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET", "/api/character/feature-types/") > 0; }));
    pumpFor(100);
    EXPECT_TRUE(progress->Scroll.visible());

    scriptLogin(200);
    store->RequestCookie(7, "1234");
    ASSERT_TRUE(pumpUntil([&] { return !progress->Scroll.visible(); }));
    // The text is taken away altogether, not replaced by an empty one.
    EXPECT_FALSE(store->msgText.get().has_value());

    // A newer text than the failure's stays, even when the failed kind succeeds later.
    scriptLogin(400);
    store->RequestCookie(7, "0000");
    ASSERT_TRUE(pumpUntil([&] { return progress->Scroll.visible(); }));
    // Replaces the text of the failed login with one that no request owns, so the login's success
    // below has no claim on it.
    store->msgText.forceSet(std::string("Другая ошибка"));
    scriptLogin(200);
    store->RequestCookie(7, "1234");
    // The fourth login of this test: refused, accepted, refused, accepted. Counting them makes
    // sure the last one was sent before the panel is looked at.
    ASSERT_TRUE(pumpUntil([&] { return requestsTo("POST", "/api/login/") == 4; }));
    pumpFor(200);
    EXPECT_EQ(progress->ScrollText.text(), "Другая ошибка");
    EXPECT_TRUE(progress->Scroll.visible());
}

// A lock without end (a game) takes the way back to the menu, Back and "Меню" alike; a short
// lock (a list being dragged) takes neither, and the overlay stays in view through both.
TEST_F(OverlayTest, BackAndMenuGoToTheMainMenuUnlessAGameHoldsTheView) {
    screen("MainMenu", {600, 0, 0});
    sw->FocusOn("CharMenu");
    // The second argument is the lock's length, and 0 means no end. The button is switched off and
    // the Escape key, which stands for Back, is ignored until the lock is taken away.
    sw->SetLocked(true, 0);
    EXPECT_TRUE(progress->canvas().visible());
    EXPECT_FALSE(progress->ToMainMenu.interactable());
    QTest::keyClick(&ui->scene().view(), Qt::Key_Escape);
    // Runs a frame after the key, so that a change of screen would show before the focus is
    // checked.
    ui->advance();
    EXPECT_EQ(sw->FocusedNow->name(), "CharMenu");
    sw->SetLocked(false, 0);
    EXPECT_TRUE(progress->ToMainMenu.interactable());
    QTest::keyClick(&ui->scene().view(), Qt::Key_Escape);
    ui->advance();
    EXPECT_EQ(sw->FocusedNow->name(), "MainMenu");

    sw->FocusOn("CharMenu");
    // A lock with a length, 3 here: a message still appears during it, and the way back stays open
    // without any unlocking.
    sw->SetLocked(true, 3);
    store->ShowMessage("Отчёт");
    EXPECT_TRUE(progress->canvas().visible());
    EXPECT_TRUE(progress->message.visible());
    EXPECT_TRUE(progress->ToMainMenu.interactable());
    QTest::keyClick(&ui->scene().view(), Qt::Key_Escape);
    ui->advance();
    EXPECT_EQ(sw->FocusedNow->name(), "MainMenu");
}

TEST_F(OverlayTest, FrameRateLabel) {
    auto& label = ui->scene().create<debug>(*progress);
    label.fUpdateInterval = 1.0;
    // The label was added after the fixture had started the ui, so the ui is started once more for
    // it.
    ui->start();
    // 31 frames of 1/30 s come to about 1.03 s, just past the update interval of 1 s. Thirty might
    // fall short through rounding, and the label would not have been filled in yet.
    for (int i = 0; i < 31; ++i)
        ui->advance(1.0 / 30);
    // rfind with position 0 tests that the text begins with this part, version first and then the
    // rate.
    EXPECT_EQ(label.tFps.text().rfind("v0.0.0-test 30.00 fps ", 0), 0u) << label.tFps.text();
    EXPECT_NE(label.tFps.text().find(" ffps"), std::string::npos);
}

class MenuTest : public ShellFixture {
protected:
    // Rebuilds everything for another configuration, the old ui going first and the new store
    // coming before the new ui. The result refers into the new scene, so a further call makes it
    // invalid.
    MainMenu& startMenu(_Configuration cfg) {
        ui.reset();
        makeStore(cfg);
        makeUi();
        makeSwitcher();
        screen("CharMenu", {0, 0, 0});
        auto& menu = ui->scene().create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml");
        sw->Screens.push_back(&menu);
        ui->start();
        return menu;
    }
    // Lists the captions in ring order and leaves out the elements without a button, the entries
    // that are not on offer at present.
    static std::vector<std::string> captions(const MainMenu& m) {
        std::vector<std::string> out;
        for (const auto& e : m.elements) {
            if (e.button)
                out.push_back(e.button->caption());
        }
        return out;
    }
};

TEST_F(MenuTest, RingStartsAtTheTopAndGoesClockwise) {
    auto& menu = startMenu({});
    EXPECT_EQ(captions(menu),
              (std::vector<std::string>{"Личная карточка", "Инвентарь", "Сканировать QR",
                                        "Обновить", "Задания", "Лечение"}));
    // The template's own distance from the centre sets the ring's radius, so the test follows a
    // change of the layout file.
    const double r = menu.Template.anchoredPosition().length();
    ASSERT_GT(r, 0);
    // The first entry straight above the centre, the others clockwise at equal angles.
    auto expectRing = [r](const MainMenu& m, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 p = m.elements[i].button->anchoredPosition();
            // With x before y the angle counts clockwise from straight up: the point (0, r) gives
            // 0 degrees and (r, 0) gives 90.
            const double deg = std::atan2(p.x, p.y) * 180 / std::numbers::pi;
            // Brings the left half from negative angles into 180 to 360, so -90 becomes 270. The
            // small tolerance keeps a first entry that rounding puts just below 0 from turning
            // into 360. Six entries are 60 degrees apart, seven about 51.4.
            EXPECT_NEAR(deg < -1e-9 ? deg + 360 : deg, 360.0 * double(i) / double(n), 1e-6) << i;
            EXPECT_NEAR(p.length(), r, 1e-6) << i;
        }
    };
    expectRing(menu, 6);

    _Configuration trade;
    // Trading adds one entry, and the whole ring must spread anew.
    trade.bIsTrade = true;
    auto& seven = startMenu(trade);
    ASSERT_EQ(captions(seven).size(), 7u);
    expectRing(seven, 7);

    // A click opens the entry's screen.
    ui->lookAt(seven);
    ASSERT_TRUE(ui->click(*seven.elements[0].button));
    EXPECT_EQ(sw->FocusedNow->name(), "CharMenu");
}

TEST_F(MenuTest, QuestsAndHealingComeAfterTheOtherEntriesAndOpenTheirScreens) {
    // Builds the stage by hand instead of through startMenu, because the two target screens have
    // to exist before the menu starts.
    ui.reset();
    makeStore();
    makeUi();
    makeSwitcher();
    screen("Quests", {600, 0, 0});
    screen("Healing", {1200, 0, 0});
    auto& menu = ui->scene().create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml");
    sw->Screens.push_back(&menu);
    ui->start();
    for (const char* name : {"Quests", "Healing"}) {
        // The click of the round before has moved the focus to another screen, so each round
        // returns to the menu first.
        sw->FocusOn(menu);
        ui->lookAt(menu);
        const std::string caption = std::string(name) == "Quests" ? "Задания" : "Лечение";
        const auto it = std::find_if(menu.elements.begin(), menu.elements.end(),
                                     [&](const MainMenuElement& e) { return e.Name == caption; });
        ASSERT_NE(it, menu.elements.end()) << caption;
        // Always offered: a character without any feature sees them as well.
        store->character.forceSet(std::make_shared<CharacterDesc>());
        // The entry was found before the character changed and is used after it. A rebuild must
        // therefore keep the elements in place and renew just their buttons.
        ASSERT_TRUE(it->button.has_value());
        ASSERT_TRUE(ui->click(*it->button)) << caption;
        EXPECT_EQ(sw->FocusedNow->name(), name);
    }
}

// The ring of the menu's template (radius 190, buttons 136 across) in a canvas 508 wide: as it
// is while neighbours keep 8 apart, and for more entries a wider ring of smaller buttons that
// still fits and keeps them apart.
TEST(MenuRing, NeighboursStayApartAndTheRingFitsTheCanvas) {
    // Fourteen is well beyond what the menu offers, to see that the rule holds as the ring grows
    // fuller.
    for (std::size_t n = 1; n <= 14; ++n) {
        const MenuRing ring = menuRingFor(n, 190, 136, 508, 8);
        // The distance between the centres of two neighbours. With radius 190 eight entries are
        // 145.4 apart, enough for 136 + 8 = 144, while nine are just 130 apart, so from nine on
        // the ring has to change.
        const double chord = 2 * ring.radius * std::sin(std::numbers::pi / double(n));
        if (n <= 8) {
            EXPECT_EQ(ring.radius, 190) << n;
            EXPECT_EQ(ring.diameter, 136) << n;
        } else {
            // The ring's diameter plus half a button on either side must stay within the canvas.
            EXPECT_LE(2 * ring.radius + ring.diameter, 508 + 1e-9) << n;
            EXPECT_LT(ring.diameter, 136) << n;
        }
        // A single entry has no neighbour, and its chord would come out as 0.
        if (n >= 2) {
            EXPECT_GE(chord, ring.diameter + 8 - 1e-9) << n;
        }
    }
    // Ten entries, every switch on: buttons still a finger wide.
    EXPECT_GE(menuRingFor(10, 190, 136, 508, 8).diameter, 110);
}

// The configuration allows the entry, but it appears once the character has the right skill, and
// it follows the character without a restart of the menu.
TEST_F(MenuTest, HackingEntryFollowsTheCharactersSkill) {
    _Configuration hacking;
    hacking.bIsHacking = true;
    auto& menu = startMenu(hacking);
    auto has = [&] {
        const auto c = captions(menu);
        return std::find(c.begin(), c.end(), "Взлом") != c.end();
    };
    EXPECT_FALSE(has());
    auto ch = std::make_shared<CharacterDesc>();
    // The list of features is optional, so it has to be created before anything is put into it.
    ch->features.emplace();
    auto f = std::make_shared<FetureDesc>();
    f->name = "Skill";
    // The right name with another value: the entry must not appear for any "Skill" whatever.
    f->value = "Hack2";
    ch->features->push_back(f);
    store->character.forceSet(ch);
    EXPECT_FALSE(has());
    auto g = std::make_shared<FetureDesc>();
    g->name = "Skill";
    g->value = "Hack1";
    ch->features->push_back(g);
    // The same object is set again with one feature more. The pointer has not changed, so forceSet
    // is needed to tell the menu.
    store->character.forceSet(ch);
    EXPECT_TRUE(has());
    // The six standing entries and the hacking one.
    EXPECT_EQ(captions(menu).size(), 7u);
}

TEST_F(MenuTest, RefreshReloadsTheCharacterAndRebuildsOnce) {
    auto& menu = startMenu({});
    scriptPlayer();
    store->playerID.forceSet(7);
    // Loads the player before counting begins, so the count below is about the refresh.
    store->LoadPlayerData();
    ASSERT_TRUE(pumpUntil([&] { return store->player.get() != nullptr; }));
    int rebuilt = 0;
    auto sub = store->character.subscribePresent([&](const CharacterPtr&) { ++rebuilt; });
    ui->lookAt(menu);
    const auto entry = std::find_if(menu.elements.begin(), menu.elements.end(),
                                    [](const MainMenuElement& e) { return e.Name == "Обновить"; });
    ASSERT_NE(entry, menu.elements.end());
    // Copies the button's handle, because the rebuild started by the click replaces the one held
    // by the element.
    const Button refresh = *entry->button;
    ASSERT_TRUE(ui->click(refresh));
    ASSERT_TRUE(pumpUntil([&] { return rebuilt == 1; }));
    // The old button may be gone or merely out of sight; valid() is asked first, so a button that
    // is gone is not asked whether it is visible.
    EXPECT_FALSE(refresh.valid() && refresh.visibleInTree());
    EXPECT_EQ(captions(menu).size(), 6u);
}

} // namespace

namespace {

TEST_F(OverlayTest, TheTopLineSaysWhereTheAppStandsAndAFailedRequestCanBeRetried) {
    // Counted in the stub's handler and read by the test, so it is atomic in case the two run on
    // different threads.
    std::atomic<int> served{0};
    stub.on("GET", "/api/character/feature-types/", [&](const RecordedRequest&) {
        // The first request fails with 503 and later ones succeed, so the retry alone decides
        // whether the types arrive.
        return ++served == 1 ? answer(503, "Сервер перегружен")
                             : answer(200, R"([{"pk":1,"name":"Skill"}])");
    });
    EXPECT_EQ(progress->tStatus.text(), "");
    store->LoadFeatureTypes();
    ASSERT_TRUE(pumpUntil([&] { return progress->Scroll.visible(); }));
    EXPECT_EQ(progress->ScrollText.text(),
              "Не удалось: Загрузка типов свойств\nОшибка HTTP ServiceUnavailable");
    EXPECT_EQ(progress->tStatus.text(), "Отказ: Загрузка типов свойств, только что");
    // A 503 says nothing against the request itself, so sending it again makes sense, unlike the
    // 400 at the end of this test.
    ASSERT_TRUE(progress->ScrollRetry.visible());
    pumpFor(200);
    // Still one request after a wait: the retry is left to the user.
    EXPECT_EQ(served.load(), 1); // nothing goes out again by itself

    ASSERT_TRUE(ui->click(progress->ScrollRetry));
    ASSERT_TRUE(pumpUntil([&] { return store->featureTypes.TryByName("Skill") != nullptr; }));
    EXPECT_EQ(served.load(), 2);
    EXPECT_FALSE(progress->Scroll.visible());
    // The strip closes with the answer, but the top line takes its new text on the next frame.
    ui->advance();
    EXPECT_EQ(progress->tStatus.text(), "На связи, только что");

    // A refusal is not offered again: the same request would be refused the same way.
    scriptLogin(400);
    store->RequestCookie(7, "0000");
    ASSERT_TRUE(pumpUntil([&] { return progress->Scroll.visible(); }));
    EXPECT_FALSE(progress->ScrollRetry.visible());
}

// The top line's two texts show whole, also the longest ones side by side: they wrap to a
// second line and shrink before anything is cut.
TEST_F(OverlayTest, TheTopLineShowsItsLongestTextsWhole) {
    const std::string progress1 = "Черновик документа сохранён";
    const std::string status1 = "Нет связи: Загрузка типов свойств, 59 мин назад";
    store->msgProgress.forceSet(progress1);
    // The last answer lies 59 minutes and half a second back. Whole minutes are shown, so this
    // reads 59 and has almost a minute left before the text would turn to hours.
    store->requestStatus.forceSet(RequestStatus{true, false, false, "Загрузка типов свойств",
                                                DataStorage::NowMs() - 59 * 60 * 1000 - 500});
    ui->advance();
    ui->settle();
    EXPECT_EQ(progress->progText.text(), progress1);
    EXPECT_EQ(progress->tStatus.text(), status1);
    auto whole = [](const Text& t) {
        SCOPED_TRACE(t.name());
        // Goes to the Qt Quick item itself, whose content size and truncated flag tell what is
        // really drawn.
        const QQuickItem* q = t.raw();
        // An item without any width would mean that the layout has not run, and the checks after
        // it would say little.
        EXPECT_GT(q->width(), 0);
        EXPECT_LE(q->property("contentWidth").toDouble(), q->width() + 0.5);
        EXPECT_LE(q->property("contentHeight").toDouble(), q->height() + 0.5);
        // Shortening with an ellipsis can keep the content within its bounds, so the size alone
        // would not reveal it.
        EXPECT_FALSE(q->property("truncated").toBool());
    };
    whole(progress->progText);
    whole(progress->tStatus);
    store->msgText.forceSet(std::string("Нельзя заключить сделку с самим собой"));
    ui->settle();
    whole(progress->ScrollText);
}

// Calls StatusText with a fixed time, so no clock is involved. The age is now minus the status's
// time, cut down to whole units: 4999 - 1000 is under 4 s and reads "только что", 13500 - 1000
// gives 12 s, 125000 gives 2 minutes and 7200000 gives 2 hours. The flags choose the words: a
// default status gives no text, and a failure reads "Нет связи" or "Отказ" depending on the third
// flag.
TEST(OverlayStatus, TheTopLineCountsTheTimeSinceTheLastAnswer) {
    struct Case {
        RequestStatus status;
        std::int64_t now;
        std::string text;
    } cases[] = {
        {{}, 0, ""},
        {{true, true, true, "Вход", 1000}, 4999, "На связи, только что"},
        {{true, true, true, "Вход", 1000}, 13500, "На связи, 12 с назад"},
        {{true, true, true, "Вход", 0}, 125000, "На связи, 2 мин назад"},
        {{true, false, false, "Загрузка персонажа", 0},
         7200000,
         "Нет связи: Загрузка персонажа, 2 ч назад"},
        {{true, false, true, "Вход", 0}, 30000, "Отказ: Вход, 30 с назад"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Progress::StatusText(c.status, c.now), c.text);
}

} // namespace
