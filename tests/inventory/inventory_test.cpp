/*
 * Checks the inventory screen as a whole: what it lists for a loaded character, what a tap on a
 * row does, and how a new file reaches the editor. The character arrives through the store's own
 * loading calls against the stub, and the screen follows the store. Taps then lead to the editor
 * or to the browser, depending on the document's text.
 */
#include "fixture.hpp"

#include "inventory/inventory.hpp"

using namespace fb;
using namespace fb::test;

namespace {

class InventoryTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The screen is added before the start and is not handed the editor, yet taps on its rows
        // open the one made by the base fixture.
        inventory = &ui->scene().create<Inventory>("qrc:/fieldbook/screens/Inventory.qml");
        ui->start();
        loadTypes();
        ui->lookAt(*inventory);
    }

    // Logs in player 7 with character 12 through the store, as the startup does.
    void loadCharacter(const std::string& features) {
        // The player's record names character 12, so the player has to be loaded before the
        // character can be asked for.
        stub.on("GET", "/api/player/7/", Answer(200, R"({"pk":7,"character":12})"));
        stub.on("GET", "/api/character/12/",
                Answer(200, R"({"pk":12,"name":"Лис","features":)" + features + "}"));
        store->playerID.forceSet(7);
        store->LoadPlayerData();
        ASSERT_TRUE(pumpUntil([&] { return store->player.get() != nullptr; }));
        store->LoadCharacterData();
        // Waiting for a non-null pointer works for the first load only; on a second call the old
        // character would end the wait at once.
        ASSERT_TRUE(pumpUntil([&] { return store->character.get() != nullptr; }));
    }

    // Reads the button of each item, so it suits short lists: in a long one, rows far from the
    // view have no button.
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& item : inventory->Menu->items)
            out.push_back(item->btn->caption());
        return out;
    }

    Inventory* inventory = nullptr;
};

TEST_F(InventoryTest, ListsTheCharactersFeaturesAndRunsTheTappedItem) {
    // Until a character is loaded the credits show a dash, not zero.
    EXPECT_EQ(inventory->credits.text(), "-");
    EXPECT_FALSE(inventory->Template.visible());
    EXPECT_FALSE(editor->IsOpen());

    loadCharacter(R"([
        {"pk":1,"type":7,"name":"Credits","value":"250","resource":1},
        {"pk":2,"type":2,"name":"Report","value":"{\"ReportId\":3}\nРапорт\nВсё тихо","resource":2},
        {"pk":3,"type":8,"name":"Skill","value":"Hack1","resource":3},
        {"pk":4,"type":2,"name":"Report","value":"{}https://example.org/r/4","resource":4}])");
    EXPECT_EQ(inventory->credits.text(), "250");
    // Credits are not an item here; skills have no item kind and are not tradable.
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"Файл \n Рапорт ", "Файл \n https://example.org/r/4 "}));

    ASSERT_TRUE(ui->click(*inventory->Menu->items[0]->btn));
    EXPECT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->Field.text(), "Рапорт\nВсё тихо");
    editor->Close();

    // The text after the empty header {} is a web address, so the tap opens the browser and leaves
    // the editor closed.
    ASSERT_TRUE(ui->click(*inventory->Menu->items[1]->btn));
    EXPECT_EQ(system.openedUrls, (std::vector<std::string>{"https://example.org/r/4"}));
    EXPECT_FALSE(editor->IsOpen());
}

TEST_F(InventoryTest, NewFileOpensEveryNewDocumentInTurn) {
    loadCharacter("[]");
    stub.on("POST", "/api/character/transitions/Create-File/apply/", Answer(200, "{}"));
    // Replaces the answer used for the login, so the reload after the transition finds three files
    // where there were none.
    stub.on("GET", "/api/character/12/", Answer(200, R"({"pk":12,"name":"Лис","features":[
        {"pk":5,"type":1,"name":"File","value":"NEWFILE","resource":5},
        {"pk":6,"type":1,"name":"File","value":"{\"Author\":12}\nСтарый","resource":6},
        {"pk":7,"type":1,"name":"File","value":"NEWFILE","resource":7}]})"));
    ASSERT_TRUE(ui->click(inventory->NewFile));
    ASSERT_TRUE(pumpUntil([&] { return editor->IsOpen(); }));
    ASSERT_EQ(requestsTo("POST", "/api/character/transitions/Create-File/apply/").size(), 1u);
    EXPECT_EQ(captions().size(), 3u);
    // Resources 5 and 7 both hold NEWFILE, while 6 already has a header. The new ones are opened
    // in turn, so the last, 7, stays in the editor.
    EXPECT_EQ(editor->Content->resource, 7);
    EXPECT_EQ(editor->Field.text(), "NEWFILE");
    // The header is prepared on opening, before any save: the author is already 12 although the
    // value is still NEWFILE.
    ASSERT_TRUE(editor->nested.has_value());
    EXPECT_EQ(editor->nested->Author, 12);
}

} // namespace
