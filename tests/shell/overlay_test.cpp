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
    EXPECT_EQ(captions(menu), (std::vector<std::string>{"Личная карточка", "Инвентарь",
                                                        "Сканировать QR", "Обновить"}));
    const double r = menu.Template.anchoredPosition().length();
    ASSERT_GT(r, 0);
    const Vec2 expected[] = {{0, r}, {r, 0}, {0, -r}, {-r, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 p = menu.elements[i].button->anchoredPosition();
        EXPECT_NEAR(p.x, expected[i].x, 1e-6);
        EXPECT_NEAR(p.y, expected[i].y, 1e-6);
    }

    _Configuration trade;
    trade.bIsTrade = true;
    auto& five = startMenu(trade);
    ASSERT_EQ(captions(five).size(), 5u);
    const Vec2 second = five.elements[1].button->anchoredPosition();
    EXPECT_NEAR(std::atan2(second.x, second.y) * 180 / std::numbers::pi, 72.0, 1e-6);

    // A click opens the entry's screen.
    ui->lookAt(five);
    ASSERT_TRUE(ui->click(*five.elements[0].button));
    EXPECT_EQ(sw->FocusedNow->name(), "CharMenu");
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
    EXPECT_EQ(captions(menu).size(), 5u);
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
    const Button refresh = *menu.elements.back().button;
    ASSERT_EQ(refresh.caption(), "Обновить");
    ASSERT_TRUE(ui->click(refresh));
    ASSERT_TRUE(pumpUntil([&] { return rebuilt == 1; }));
    EXPECT_FALSE(refresh.valid() && refresh.visibleInTree());
    EXPECT_EQ(captions(menu).size(), 4u);
}

} // namespace
