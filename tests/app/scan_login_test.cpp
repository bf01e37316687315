// A player's first minutes against the demo: scan the player code from the printed codes, enter
// the PIN, see the sheet, choose a race.

#include "app/demo.hpp"
#include "app/world.hpp"
#include "character/charmenu.hpp"
#include "character/scanner.hpp"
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

TEST(ScanLogin, ScanThePlayerCodeLogInAndChooseARace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoServer demo(dir.path().toStdString());
    RunConfig config;
    demo.configure(config);
    ASSERT_EQ(config.cameraSource, demo.codesFolder());
    demo.waitForCodes(); // drawn in the background; a tap this early would find no pictures
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    test::UiHarness ui;
    World world(ui.scene(), config, settings, secrets);
    ui.start();

    auto* charMenu = dynamic_cast<Charmenu*>(world.screen("CharMenu"));
    ASSERT_NE(charMenu, nullptr);
    Switcher& sw = world.switcher();
    ui.lookAt(*charMenu);
    ASSERT_TRUE(ui.click(charMenu->bIDScan));
    EXPECT_EQ(sw.FocusedNow->name(), "Scanner");

    // The first printed code is player 1's; the login screen comes back with the number.
    ASSERT_TRUE(runUntil(ui, [&] { return charMenu->tIDText.text() == "1"; }));
    EXPECT_EQ(sw.FocusedNow, charMenu);
    EXPECT_FALSE(Scanner::getInstance().bWorking);

    ui.lookAt(*charMenu);
    ASSERT_TRUE(ui.type(charMenu->tPinInput, "1111"));
    ASSERT_TRUE(ui.click(charMenu->bLoadCert));
    DataStorage& store = world.store();
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = store.character.get();
        return c && c->isFeature("Inited") && charMenu->charProps.count("Имя") &&
               charMenu->dRace.options().size() > 1;
    }));
    EXPECT_TRUE(charMenu->tIDText.readOnly());
    EXPECT_FALSE(charMenu->tPinInput.visible());
    EXPECT_EQ(charMenu->charProps.at("Имя").text(), "Ива");
    EXPECT_EQ(charMenu->tPlayerName.text(), "Анна Новикова");

    const auto options = charMenu->dRace.options();
    const auto human = std::find(options.begin(), options.end(), "Человек");
    ASSERT_NE(human, options.end());
    charMenu->dRace.setSelectedIndex(static_cast<int>(human - options.begin()));
    ASSERT_TRUE(runUntil(ui, [&] {
        const auto c = store.character.get();
        return c && c->GetFeature("Race") == OptText("HUMAN");
    }));
}

} // namespace
