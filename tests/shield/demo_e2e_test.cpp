// The shield screen in the assembled demo: from the main menu to a value written on the prop
// and read back.

#include "app/demo.hpp"
#include "app/world.hpp"
#include "platform/ble/simulated.hpp"
#include "platform/log.hpp"
#include "shell/mainmenu.hpp"
#include "shell/switcher.hpp"
#include "shield/techscanner.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fb;
using fb::test::runUntil;

namespace {

// Walks the assembled demo from login through the main menu to the shield screen, scans, picks a
// simulated device, and follows a typed value to the device and back into its field. Every click
// is preceded by bringing the screen into view with lookAt. Results that arrive over time are
// polled with runUntil, and ASSERT ends the test where later lines would use a missing object.
TEST(ShieldInDemo, PickTheShieldSeeItsValuesAndSetTheCurrentHits) {
    log::Capture logs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoServer demo(dir.path().toStdString());
    RunConfig config;
    // Must come before World, which is built from this config.
    demo.configure(config);
    ASSERT_EQ(config.ble, "sim");
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    test::UiHarness ui;
    World world(ui.scene(), config, settings, secrets);
    ui.start();

    DataStorage& store = world.store();
    store.RequestCookie(2, "2222");
    auto* menu = dynamic_cast<MainMenu*>(world.screen("MainMenu"));
    ASSERT_NE(menu, nullptr);
    MainMenuElement* entry = nullptr;
    ASSERT_TRUE(runUntil(ui, [&] {
        for (auto& e : menu->elements) {
            // An entry may have no button yet or a hidden one; only one that can be clicked ends
            // the wait.
            if (e.Name == "Управление щитом" && e.button && e.button->visibleInTree())
                entry = &e;
        }
        return entry != nullptr;
    })) << logs.all();
    ui.lookAt(*menu);
    ASSERT_TRUE(ui.click(*entry->button));
    auto* shield = dynamic_cast<TechScannerControl*>(world.screen("TechScanner"));
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(world.switcher().FocusedNow, shield);
    // The cast gives null for any other stack; the simulated one lets the test inspect writes and
    // reads directly.
    auto sim = std::dynamic_pointer_cast<ble::SimulatedBle>(shield->stack());
    ASSERT_NE(sim, nullptr);

    ui.lookAt(*shield);
    ASSERT_EQ(shield->start.caption(), "Сканировать");
    ASSERT_TRUE(ui.click(shield->start));
    ASSERT_TRUE(runUntil(ui, [&] { return !shield->menu->items.empty(); }));
    ui.settle();
    const ItemPtr first = shield->menu->items.front();
    EXPECT_EQ(first->btn->caption(), "Shield 5A:11:E1:D0:00:01");
    ASSERT_TRUE(ui.click(*first->btn));

    const double picked = ui.scene().clock().unscaledTime();
    ASSERT_TRUE(runUntil(ui, [&] {
        for (const auto& c : shield->BLEChars) {
            // A single empty field keeps the wait going, so the checks below see a full set of
            // values.
            if (c->Field->text().empty())
                return false;
        }
        return true;
    }));
    EXPECT_LT(ui.scene().clock().unscaledTime() - picked, 7.0);
    EXPECT_EQ(shield->Hits.text(), "12");
    EXPECT_EQ(shield->HitsNow.text(), "12");
    EXPECT_EQ(shield->Shield.text(), "20");

    ASSERT_TRUE(ui.type(shield->HitsNow, "7"));
    // The typed text arrives as one byte of value 7, not as the character, and is already there
    // when `type` returns.
    EXPECT_EQ(sim->value("5A:11:E1:D0:00:01", TechScannerControl::NOW_HIT_UUID), ble::Bytes{7});
    const double written = ui.scene().clock().unscaledTime();
    const std::size_t readsBefore = sim->reads().size();
    auto readBackAfterWrite = [&] {
        // Starting at the earlier count skips reads made before the write, and the time check
        // demands one strictly later than it.
        for (std::size_t i = readsBefore; i < sim->reads().size(); ++i) {
            if (sim->reads()[i].characteristic == TechScannerControl::NOW_HIT_UUID &&
                sim->reads()[i].time > written)
                return true;
        }
        return false;
    };
    // The field is cleared first, so only the read can put 7 back.
    shield->HitsNow.setText("");
    ASSERT_TRUE(
        runUntil(ui, [&] { return readBackAfterWrite() && shield->HitsNow.text() == "7"; }));
    EXPECT_FALSE(store.msgAction.get());
}

} // namespace
