// A quest from start to end in the assembled app against the demo world: Сэль opens her
// quests from the main menu, picks up the amulet by scanning its code, and completes the quest.
// On the way, the main menu's entry for the healing game is tapped as well.

#include "app/demo.hpp"
#include "app/world.hpp"
#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "quests/quests.hpp"
#include "shell/mainmenu.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace fb;
using fb::test::runUntil;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(QuestsAgainstDemo, PickUpTheAmuletAndCompleteTheQuest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoServer demo(dir.path().toStdString());
    RunConfig config;
    demo.configure(config);
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    test::UiHarness ui;
    World world(ui.scene(), config, settings, secrets);
    ui.start();
    DataStorage& store = world.store();
    Switcher& sw = world.switcher();

    auto* charMenu = dynamic_cast<Charmenu*>(world.screen("CharMenu"));
    auto* menu = dynamic_cast<MainMenu*>(world.screen("MainMenu"));
    auto* quests = dynamic_cast<Quests*>(world.screen("Quests"));
    ASSERT_TRUE(charMenu && menu && quests);

    ui.lookAt(*charMenu);
    ASSERT_TRUE(ui.type(charMenu->tIDText, "4"));
    ASSERT_TRUE(ui.type(charMenu->tPinInput, "4444"));
    ASSERT_TRUE(ui.click(charMenu->bLoadCert));
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = store.character.get();
        return c && c->name == OptText("Сэль") && store.transitions.find("Quest-1");
    }));

    // One tap in the main menu brings each of the two screens into view.
    auto tapEntry = [&](const std::string& caption) {
        sw.FocusOn(*menu);
        ui.lookAt(*menu);
        const auto entry =
            std::find_if(menu->elements.begin(), menu->elements.end(),
                         [&](const MainMenuElement& e) { return e.Name == caption; });
        ASSERT_NE(entry, menu->elements.end()) << caption;
        ASSERT_TRUE(entry->button.has_value()) << caption;
        ASSERT_TRUE(ui.click(*entry->button)) << caption;
    };
    tapEntry("Лечение");
    EXPECT_EQ(sw.FocusedNow, world.screen("Healing"));
    tapEntry("Задания");
    EXPECT_EQ(sw.FocusedNow, quests);

    ui.lookAt(*quests);
    // The list fills once the feature types are in, which load beside the character.
    ItemPtr amulet;
    ASSERT_TRUE(runUntil(ui, [&] {
        for (const auto& item : quests->menu->items) {
            if (item->btn && item->btn->caption() == "Амулет пилигрима")
                amulet = item;
        }
        return amulet != nullptr;
    }));
    ASSERT_TRUE(ui.click(*amulet->btn));
    ASSERT_TRUE(runUntil(ui, [&] {
        return contains(quests->ShowField.text(), "Амулет найден НЕ ВЫПОЛНЕНО");
    })) << quests->ShowField.text();
    EXPECT_TRUE(contains(quests->ShowField.text(), "Идентификатор: 1"));
    EXPECT_FALSE(quests->Done.interactable());

    // The amulet's code, as the camera reads it.
    Scanner& scanner = Scanner::getInstance();
    ui.lookAt(scanner);
    scanner.ParseData(std::string("i000001"));
    const QRActionPtr pickUp = scanner.Actions['i'].front();
    ASSERT_TRUE(pickUp->button.has_value());
    ASSERT_EQ(pickUp->button->caption(), "Забрать предмет");
    ASSERT_TRUE(ui.click(*pickUp->button));

    // The reload of the character and of the transitions brings the met condition to the view.
    ASSERT_TRUE(runUntil(ui, [&] {
        return contains(quests->ShowField.text(), "Амулет найден ВЫПОЛНЕНО") &&
               quests->Done.interactable();
    })) << quests->ShowField.text();
    EXPECT_TRUE(store.character.get()->isFeature("Амулет", "Амулет пилигрима"));

    ui.lookAt(*quests);
    ASSERT_TRUE(ui.click(quests->Done));
    ASSERT_TRUE(runUntil(ui, [&] { return !quests->ShowField.visible(); }));
    EXPECT_FALSE(store.msgText.get().has_value()) << *store.msgText.get();

    const auto c = store.character.get();
    EXPECT_TRUE(c->isFeature("QuestDone", "1"));
    EXPECT_FALSE(c->isFeature("Амулет"));
    EXPECT_EQ(c->GetNumericFeature("Credits"), 300);
    EXPECT_EQ(c->GetNumericFeature("Experience"), 10);
}

} // namespace
