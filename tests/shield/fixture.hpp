#pragma once

// The shield screen on the simulated stack and the scene's manual clock, with the data store
// it reads its switch from (it never talks to the server).

#include "platform/ble/driver.hpp"
#include "platform/ble/simulated.hpp"
#include "shield/techscanner.hpp"
#include "support/screen_bench.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

inline const std::string kShieldA = "5A:11:E1:D0:00:01";
inline const std::string kShieldB = "5A:11:E1:D0:00:02";

// The six characteristics in the order the screen reads them.
inline const std::vector<std::string> kCharOrder = {
    TechScannerControl::FULL_HIT_UUID,   TechScannerControl::FULL_TECH_UUID,
    TechScannerControl::FULL_SHELD_UUID, TechScannerControl::NOW_HIT_UUID,
    TechScannerControl::NOW_TECH_UUID,   TechScannerControl::NOW_SHEILD_UUID};

class ShieldFixture : public ScreenTest {
protected:
    void SetUp() override { build(true); }

    void build(bool shieldOn, ble::SimTimings timings = {}) {
        _Configuration cfg;
        cfg.bIsShield = shieldOn;
        makeLocalStore(cfg);
        makeUi();
        sim = std::make_shared<ble::SimulatedBle>(ble::SimulatedBle::demoProps(), timings);
        ui->scene().create<ble::StackDriver>(sim);
        TechScannerPlatform p;
        p.stack = sim;
        p.requestPermission = [this] { ++permissionRequests; };
        p.permissionGranted = [this] { return permissionGranted; };
        screen =
            &ui->scene().create<TechScannerControl>("qrc:/fieldbook/screens/TechScanner.qml", p);
        ui->start();
        ui->lookAt(*screen);
    }

    void run(double seconds) { ui->advanceBy(seconds, 0.02); }
    double now() { return ui->scene().clock().unscaledTime(); }

    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& item : screen->menu->items)
            out.push_back(item->btn->caption());
        return out;
    }

    // Presses "Сканировать" and lets the stack answer.
    // The screen in view (through a switcher that stays still) and a scan running for a second.
    void scanInView() {
        makeSwitcher(false);
        sw->FocusedNow = screen;
        run(0.04);
        startScanning();
        run(1.0);
    }

    void startScanning() {
        ASSERT_TRUE(ui->click(screen->start));
        run(0.04);
        ASSERT_TRUE(screen->bScanning);
    }

    // Scans, picks the shield at `address` from the list and waits until its six values are
    // ready and, the clock being past 5 s, have had time for their first reads.
    void connectTo(const std::string& address) {
        startScanning();
        run(1.0);
        ItemPtr item;
        for (const auto& i : screen->menu->items) {
            if (i->btn->caption() == "Shield " + address)
                item = i;
        }
        ASSERT_NE(item, nullptr) << "not listed: " << address;
        ASSERT_TRUE(ui->click(*item->btn));
        run(1.0);
        for (const auto& c : screen->BLEChars)
            ASSERT_TRUE(c->isReady) << c->UUID;
        if (now() < 6.0)
            run(6.0 - now());
    }

    InputField& field(const std::string& name) {
        for (InputField* f : {&screen->Hits, &screen->Tech, &screen->Shield, &screen->HitsNow,
                              &screen->TechNow, &screen->ShieldNow}) {
            if (f->name() == name)
                return *f;
        }
        throw std::logic_error("no field " + name);
    }

    std::shared_ptr<ble::SimulatedBle> sim;
    int permissionRequests = 0;
    bool permissionGranted = true;
    TechScannerControl* screen = nullptr;
};

} // namespace fb::test
