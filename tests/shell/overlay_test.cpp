// The overlay (messages, error panel, frame-rate label) and the main menu, on their real QML.

#include "shell/mainmenu.hpp"
#include "shell/progress.hpp"
#include "shell_fixture.hpp"

#include <cmath>
#include <numbers>

using namespace fb;
using namespace fb::test;

namespace {

class OverlayTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        screen("CharMenu", {0, 0, 0});
        progress = &ui->scene().create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
        sw->Screens.push_back(progress);
        ui->start();
        ui->settle();
    }
    Progress* progress = nullptr;
};

TEST_F(OverlayTest, MessageButtonsSpreadAcrossThePanelAndCloseAfterOneRun) {
    EXPECT_FALSE(progress->message.visible());
    std::vector<std::string> ran;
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
        EXPECT_NEAR(b.anchoredPosition().x + w / 2, (k + 1) * w / 4, 1e-6);
        EXPECT_DOUBLE_EQ(b.anchoredPosition().y,
                         progress->messageButtonTemplate.anchoredPosition().y);
    }
    EXPECT_FALSE(progress->messageButtonTemplate.visible());

    const Button second = progress->messageButtons[1];
    ASSERT_TRUE(ui->click(second));
    ui->settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(progress->messageButtons.empty());
    EXPECT_FALSE(progress->message.visible());
    EXPECT_FALSE(progress->message.findChild("Button-A").valid());
}

TEST_F(OverlayTest, StoreMessageWithOkClosesAndErrorPanelFollowsMsgText) {
    store->ShowMessage("Готово");
    ui->settle();
    ASSERT_EQ(progress->messageButtons.size(), 1u);
    EXPECT_NEAR(progress->messageButtons[0].anchoredPosition().x, 0.0, 1e-6);
    ASSERT_TRUE(ui->click(progress->messageButtons[0]));
    ui->settle();
    EXPECT_EQ(store->msgAction.get(), nullptr);
    EXPECT_FALSE(progress->message.visible());

    int shown = 0;
    auto sub = store->msgText.subscribePresent([&](const OptText& t) { shown += !t->empty(); });
    store->msgText.forceSet(std::string("Ошибка HTTP NotFound"));
    store->msgText.forceSet(std::string("Ошибка HTTP NotFound"));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(progress->Scroll.visible());
    EXPECT_EQ(progress->ScrollText.text(), "Ошибка HTTP NotFound");
    store->msgText.forceSet(std::string());
    EXPECT_FALSE(progress->Scroll.visible());

    store->msgProgress.forceSet(std::string("Игрок загружен"));
    EXPECT_EQ(progress->progText.text(), "Игрок загружен");
}

TEST_F(OverlayTest, FrameRateLabel) {
    auto& label = ui->scene().create<debug>(*progress);
    label.fUpdateInterval = 1.0;
    ui->start();
    for (int i = 0; i < 31; ++i)
        ui->advance(1.0 / 30);
    EXPECT_EQ(label.tFps.text().rfind("v0.0.0-test 30.00 fps ", 0), 0u) << label.tFps.text();
    EXPECT_NE(label.tFps.text().find(" ffps"), std::string::npos);
}

class MenuTest : public ShellFixture {
protected:
    MainMenu& startMenu(_Configuration cfg) {
        ui.reset();
        store = makeStore(cfg);
        ui = std::make_unique<UiHarness>();
        sw = &ui->scene().create<Switcher>();
        screen("CharMenu", {0, 0, 0});
        auto& menu = ui->scene().create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml");
        sw->Screens.push_back(&menu);
        ui->start();
        return menu;
    }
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
    const double r = menu.Template.anchoredPosition().length();
    ASSERT_GT(r, 0);
    // The first entry straight above the centre, the others clockwise at equal angles.
    auto expectRing = [r](const MainMenu& m, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 p = m.elements[i].button->anchoredPosition();
            const double deg = std::atan2(p.x, p.y) * 180 / std::numbers::pi;
            EXPECT_NEAR(deg < -1e-9 ? deg + 360 : deg, 360.0 * double(i) / double(n), 1e-6) << i;
            EXPECT_NEAR(p.length(), r, 1e-6) << i;
        }
    };
    expectRing(menu, 6);

    _Configuration trade;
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
    ui.reset();
    store = makeStore({});
    ui = std::make_unique<UiHarness>();
    sw = &ui->scene().create<Switcher>();
    screen("Quests", {600, 0, 0});
    screen("Healing", {1200, 0, 0});
    auto& menu = ui->scene().create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml");
    sw->Screens.push_back(&menu);
    ui->start();
    for (const char* name : {"Quests", "Healing"}) {
        sw->FocusOn(menu);
        ui->lookAt(menu);
        const std::string caption = std::string(name) == "Quests" ? "Задания" : "Лечение";
        const auto it = std::find_if(menu.elements.begin(), menu.elements.end(),
                                     [&](const MainMenuElement& e) { return e.Name == caption; });
        ASSERT_NE(it, menu.elements.end()) << caption;
        // Always offered: a character without any feature sees them as well.
        store->character.forceSet(std::make_shared<CharacterDesc>());
        ASSERT_TRUE(it->button.has_value());
        ASSERT_TRUE(ui->click(*it->button)) << caption;
        EXPECT_EQ(sw->FocusedNow->name(), name);
    }
}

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
    ch->features.emplace();
    auto f = std::make_shared<FetureDesc>();
    f->name = "Skill";
    f->value = "Hack2";
    ch->features->push_back(f);
    store->character.forceSet(ch);
    EXPECT_FALSE(has());
    auto g = std::make_shared<FetureDesc>();
    g->name = "Skill";
    g->value = "Hack1";
    ch->features->push_back(g);
    store->character.forceSet(ch);
    EXPECT_TRUE(has());
    EXPECT_EQ(captions(menu).size(), 7u);
}

TEST_F(MenuTest, RefreshReloadsTheCharacterAndRebuildsOnce) {
    auto& menu = startMenu({});
    scriptPlayer();
    store->playerID.forceSet(7);
    store->LoadPlayerData();
    ASSERT_TRUE(pumpUntil([&] { return store->player.get() != nullptr; }));
    int rebuilt = 0;
    auto sub = store->character.subscribePresent([&](const CharacterPtr&) { ++rebuilt; });
    ui->lookAt(menu);
    const auto entry = std::find_if(menu.elements.begin(), menu.elements.end(),
                                    [](const MainMenuElement& e) { return e.Name == "Обновить"; });
    ASSERT_NE(entry, menu.elements.end());
    const Button refresh = *entry->button;
    ASSERT_TRUE(ui->click(refresh));
    ASSERT_TRUE(pumpUntil([&] { return rebuilt == 1; }));
    EXPECT_FALSE(refresh.valid() && refresh.visibleInTree());
    EXPECT_EQ(captions(menu).size(), 6u);
}

} // namespace
