#pragma once

// The scanner screen on fake camera, decoder and permissions, with the data store it reports
// through and a switcher that stays still.

#include "character/scanner.hpp"

#include "character/fakes.hpp"
#include "data/datastorage.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "shell/switcher.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fb::test {

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<DataStorage>(DataStorage::Options{}, settings, secrets);
        auto& sw = h.scene().create<Switcher>();
        sw.setActive(false); // no startup machine here
        scanner = &h.scene().create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", fake.make());
        sw.Screens = {scanner};
        h.start();
        h.lookAt(*scanner);
    }

    // Captions of the action buttons on screen, in creation order.
    std::vector<std::string> shownActions() const {
        std::vector<std::string> out;
        for (const Item& c : scanner->canvas().children()) {
            if (c.name().rfind("QRAction-", 0) == 0 && c.visible())
                out.push_back(Button(c).caption());
        }
        return out;
    }
    Button shownButton(const std::string& caption) const {
        for (const Item& c : scanner->canvas().children()) {
            if (c.name() == "QRAction-" + caption && c.visible())
                return Button(c);
        }
        ADD_FAILURE() << "no button " << caption;
        return {};
    }
    std::string status() const { return scanner->textScanner.text(); }

    // Starts the camera and lets one frame configure it and take a picture for the decoder.
    void startAndFrame() {
        ASSERT_TRUE(h.click(scanner->bStart));
        h.advance();
        ASSERT_EQ(fake.decoder->pending.size(), 1u);
    }

    FakePlatform fake;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<DataStorage> store;
    log::Capture logs;
    fb::test::UiHarness h;
    Scanner* scanner = nullptr;
};

} // namespace fb::test
