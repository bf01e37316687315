#pragma once

// What a screen test stands on: a stub server, the store's settings and secrets, recorded
// system services, captured logs, the data store, the scene and the switcher. A folder's
// fixture derives from ScreenTest (or, outside a gtest fixture, holds a ScreenBench) and adds
// its own screens and helpers. Header-only, so the support library itself needs neither the
// data store nor the shell.

#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "support/store_options.hpp"
#include "support/stub_server.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace fb::test {

class ScreenBench {
public:
    ScreenBench() { setSystemServices(&system); }
    ~ScreenBench() { close(); }
    ScreenBench(const ScreenBench&) = delete;
    ScreenBench& operator=(const ScreenBench&) = delete;

    // A (new) store against the stub server with these switches.
    DataStorage& makeStore(const _Configuration& switches = {}) {
        return makeStoreWith(storeOptionsFor(stub, switches));
    }
    // A (new) store that never talks to a server.
    DataStorage& makeLocalStore(const _Configuration& switches = {}) {
        DataStorage::Options o;
        o.configuration = switches;
        return makeStoreWith(o);
    }
    DataStorage& makeStoreWith(const DataStorage::Options& options) {
        store.reset();
        store = std::make_unique<DataStorage>(options, settings, secrets);
        return *store;
    }

    // A (new) scene; screens made in the old one go with it.
    UiHarness& makeUi() {
        sw = nullptr;
        ui.reset();
        ui = std::make_unique<UiHarness>();
        return *ui;
    }
    // The switcher of the scene; a stopped one when its startup machine is not under test.
    Switcher& makeSwitcher(bool running = true) {
        sw = &ui->scene().create<Switcher>();
        if (!running)
            sw->setActive(false);
        return *sw;
    }

    void loadTypes(const std::string& json) {
        store->featureTypes.LoadByJson(json, store->jsonSerializerSettings);
    }
    // The logged-in player and the character they play.
    void setPlayer(std::int32_t player, std::int32_t character) {
        auto p = std::make_shared<PlayerDesc>();
        p->pk = player;
        p->character = character;
        store->player.forceSet(p);
    }

    // Screens go before the store they read, the store before the services it was made with.
    // Runs again, harmlessly, in the destructor.
    void close() {
        sw = nullptr;
        ui.reset();
        store.reset();
        setSystemServices(nullptr);
    }

    StubHttpsServer stub;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    RecordingSystemServices system;
    log::Capture logs;
    std::unique_ptr<DataStorage> store;
    std::unique_ptr<UiHarness> ui;
    Switcher* sw = nullptr;
};

// The bench as a GoogleTest fixture: torn down in TearDown, before the members a derived
// fixture adds (platform fakes a screen calls into) are destroyed.
class ScreenTest : public ::testing::Test, public ScreenBench {
protected:
    void TearDown() override { close(); }
};

} // namespace fb::test
