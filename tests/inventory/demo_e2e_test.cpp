// The inventory and the editor against the reference server's demo world: a new document is
// written, signed, saved, and read back after a refresh.

#include "data/datastorage.hpp"
#include "inventory/editor.hpp"
#include "inventory/inventory.hpp"
#include "platform/log.hpp"
#include "platform/settings.hpp"
#include "server/server.hpp"
#include "support/pump.hpp"
#include "support/server_options.hpp"
#include "support/ui_harness.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fb;
using fb::test::pumpUntil;

namespace {

TEST(InventoryAgainstDemo, WriteSaveAndReadANewDocument) {
    log::Capture logs;
    server::Config cfg;
    cfg.worldJson = server::demoWorldJson();
    cfg.pinHashIterations = 1000;
    server::Server srv(cfg);
    srv.start();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    DataStorage store(test::storeOptionsFor(srv, dir.filePath("ca.pem").toStdString()), settings,
                      secrets);

    test::UiHarness ui;
    auto& editor = ui.scene().create<Editor>("qrc:/fieldbook/screens/Editor.qml");
    auto& inventory = ui.scene().create<Inventory>("qrc:/fieldbook/screens/Inventory.qml", &editor);
    ui.start();
    ui.lookAt(inventory);

    // The waits follow the order the loads need: first the certificates, then the player and the
    // feature types, and only then the character.
    store.RequestCookie(1, "1111");
    ASSERT_TRUE(pumpUntil([&] { return store.CertsIsReady.get(); }));
    store.LoadFeatureTypes();
    store.LoadPlayerData();
    ASSERT_TRUE(
        pumpUntil([&] { return store.player.get() && store.featureTypes.TryByName("File"); }));
    store.LoadCharacterData();
    ASSERT_TRUE(pumpUntil([&] { return store.character.get() != nullptr; }));
    // Counted before the tap, so the check for one added row holds whatever the demo world already
    // gives this character.
    const std::size_t before = inventory.Menu->items.size();

    ASSERT_TRUE(ui.click(inventory.NewFile));
    ASSERT_TRUE(pumpUntil([&] { return editor.IsOpen(); })) << logs.all();
    EXPECT_EQ(editor.Field.text(), "NEWFILE");
    EXPECT_EQ(inventory.Menu->items.size(), before + 1);
    // The name in the signature can come after the editor has opened, so it gets a wait of its
    // own.
    ASSERT_TRUE(pumpUntil([&] { return editor.Signatrue.text() == "Автор Ива"; }))
        << editor.Signatrue.text();

    editor.Field.setText("Донесение\nНа рубеже спокойно");
    ASSERT_TRUE(ui.click(editor.Save));
    ASSERT_TRUE(pumpUntil([&] { return !editor.IsOpen(); })) << logs.all();
    // A refused save leaves the server's words in msgText, so an empty one shows that this save
    // was not refused.
    EXPECT_FALSE(store.msgText.get().has_value());

    // "Обновить": a fresh load from the server.
    const CharacterPtr old = store.character.get();
    store.LoadCharacterData();
    // The reload publishes a new object, so the wait compares pointers. Holding the old one keeps
    // its address from being reused for the new one, which would make the wait time out.
    ASSERT_TRUE(pumpUntil([&] { return store.character.get() != old; }));
    const std::string expected =
        "{\"Author\":101,\"RealAuthor\":101}\nДонесение\nНа рубеже спокойно";
    EXPECT_TRUE(store.character.get()->isFeature("File", expected));
    ItemPtr saved;
    // The caption takes the first line of the text, Донесение, and leaves out the header with the
    // author numbers.
    for (const auto& item : inventory.Menu->items) {
        if (item->btn->caption() == "Файл \n Донесение ")
            saved = item;
    }
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(ui.click(*saved->btn));
    ASSERT_TRUE(editor.IsOpen());
    // The field shows only what follows the header, so the typed text comes back unchanged.
    EXPECT_EQ(editor.Field.text(), "Донесение\nНа рубеже спокойно");
}

} // namespace
