/*
 * Checks how the editor opens, signs, forges, saves and drops documents, with a stub in place of
 * the server. A test publishes a character in the store, passes a document to Edit, works the
 * fields and buttons, and then compares the request sent, the document's value and the messages in
 * the store. The character must be published before Edit, because its number signs a new document
 * and its skills decide whether the forge and check buttons show. Names and saves are answered
 * asynchronously, so the tests pump until the expected state appears.
 */
#include "fixture.hpp"
#include "shell/switcher.hpp"

#include <nlohmann/json.hpp>

using namespace fb;
using namespace fb::test;

namespace {

constexpr Color kRed{0.6f, 0, 0, 1};
constexpr Color kGreen{0, 0.6f, 0, 1};

// Compares all four channels, alpha included, with a tolerance below 0.01: 0.6 matches 0.605 but
// not 0.62.
bool near(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.01 && std::abs(a.g - b.g) < 0.01 && std::abs(a.b - b.b) < 0.01 &&
           std::abs(a.a - b.a) < 0.01;
}

// Starts each test with the feature types loaded, three names to look up and a server that echoes
// saves, but with no character published. Tests call become first, except where the missing
// character is the point.
class EditorTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ui->start();
        loadTypes();
        serveName(12, "Лис");
        serveName(34, "Ворон");
        serveName(56, "Сова");
        // The server stores what it is sent and answers with it.
        stub.on("POST", "/api/character/12/set_feature/",
                [](const RecordedRequest& r) { return Answer(200, r.body); });
    }

    // Publishes a character as the store does after a load.
    CharacterPtr become(std::int32_t pk, const std::vector<std::string>& skills,
                        std::vector<FeaturePtr> more = {}) {
        // Skills come first and get resources 100, 101 and so on, which keeps them apart from the
        // small numbers the tests give to documents and contacts.
        std::vector<FeaturePtr> features;
        for (const auto& s : skills)
            features.push_back(
                Feature(TSkill, "Skill", s, 100 + static_cast<int>(features.size())));
        for (auto& f : more)
            features.push_back(f);
        auto c = Character(pk, features);
        store->character.forceSet(c);
        return c;
    }

    // Waits because the author's name is looked up on the server; the signature line need not be
    // final when Edit returns.
    bool signatureIs(const std::string& text) {
        return pumpUntil([&] { return editor->Signatrue.text() == text; });
    }

    // Saves through the button and waits for the editor to close; returns the stored value.
    std::string saveAndClose() {
        // Drops earlier requests so that exactly one save can be demanded below. Only the path of
        // character 12 is searched, so this helper serves documents written by 12.
        stub.clearRequests();
        EXPECT_TRUE(ui->click(editor->Save));
        EXPECT_TRUE(pumpUntil([&] { return !editor->IsOpen(); }));
        const auto sent = requestsTo("POST", "/api/character/12/set_feature/");
        if (sent.size() != 1u) {
            ADD_FAILURE() << "expected one save, got " << sent.size();
            return {};
        }
        // The value is taken from the request as sent, not from the store, so it shows what the
        // editor built even where the server answers with something else.
        const auto body = nlohmann::json::parse(sent[0].body);
        return body.at("value").get<std::string>();
    }

    // Reads the header through a temporary feature; the value must start with a header that
    // parses.
    static NestedDesc headerOf(const std::string& value) {
        FetureDesc f;
        f.value = value;
        return f.nested().value();
    }
};

TEST_F(EditorTest, ANewDocumentIsSignedByItsWriter) {
    auto doc = Feature(TFile, "File", "NEWFILE", 5);
    become(12, {}, {doc});
    editor->Edit(doc);
    EXPECT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->Field.text(), "NEWFILE");
    // This writer has no skills, so neither forging nor checking is offered.
    EXPECT_FALSE(editor->Forge.visible());
    EXPECT_FALSE(editor->bCheck.visible());
    ASSERT_TRUE(signatureIs("Автор Лис")) << editor->Signatrue.text();
    EXPECT_TRUE(near(editor->Signatrue.color(), kGreen));

    editor->Field.setText("Приказ: выступаем на рассвете");
    const std::string saved = saveAndClose();
    EXPECT_EQ(saved, "{\"Author\":12,\"RealAuthor\":12}\nПриказ: выступаем на рассвете");
    EXPECT_EQ(doc->value, saved); // the store took the server's answer
    // Closing also lets go of the document, so Content must not be used after a save.
    EXPECT_EQ(editor->Content, nullptr);
}

// A forger writes as contact 34; a reader with the given skills checks the signature.
TEST_F(EditorTest, ForgeriesAreExposedOnlyByEnoughDetection) {
    // The forge level follows the best Hack skill, in whichever order the skills are listed: Hack3
    // gives 1 and Hack4 gives 2. ISec3 exposes level 1 and ISec4 exposes level 2 as well, so a
    // Hack4 forgery passes an ISec3 reader.
    struct Case {
        std::vector<std::string> forger;
        int level;
        std::vector<std::string> reader;
        bool exposed;
    } cases[] = {
        {{"Hack3"}, 1, {"ISec3"}, true},
        {{"Hack3"}, 1, {}, false},
        {{"Hack4"}, 2, {"ISec3"}, false},
        {{"Hack4"}, 2, {"ISec4"}, true},
        {{"Hack3", "Hack4"}, 2, {"ISec3"}, false},
        {{"Hack4", "Hack3"}, 2, {"ISec4", "ISec3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.forger) + " vs " + testing::PrintToString(c.reader));
        auto doc = Feature(TFile, "File", "Донесение", 5);
        become(12, c.forger, {doc, Feature(TContact, "Contact", "34", 6)});
        editor->Edit(doc);
        ASSERT_TRUE(editor->Forge.visible());
        EXPECT_EQ(editor->ForgeLevel, c.level);
        ASSERT_TRUE(ui->click(editor->Forge));
        ASSERT_TRUE(editor->ForgeMenu.visible());
        ASSERT_EQ(editor->menu->items.size(), 1u);
        const Button contact = *editor->menu->items[0]->btn;
        // The picker's caption is filled from the name lookup, so the button can exist before it
        // shows the name.
        ASSERT_TRUE(pumpUntil([&] { return contact.caption() == "Контакт с Ворон"; }));
        ASSERT_TRUE(ui->click(contact));
        EXPECT_FALSE(editor->ForgeMenu.visible());
        ASSERT_TRUE(signatureIs("Автор Ворон"));
        const std::string saved = saveAndClose();
        const NestedDesc h = headerOf(saved);
        // A forgery changes only the visible author. The header still records 12 as the real one,
        // and the check later reads that number.
        EXPECT_EQ(h.Author, 34);
        EXPECT_EQ(h.RealAuthor, 12);
        EXPECT_EQ(h.ForgedLevel, c.level);
        EXPECT_EQ(FileTitle(saved), "Донесение");

        // Another character reads the copy.
        auto copy = Feature(TFile, "File", saved, 9);
        become(56, c.reader, {copy});
        editor->Edit(copy);
        // The check button depends on the reader having a detection skill, not on whether the
        // document is forged.
        EXPECT_EQ(editor->bCheck.visible(), !c.reader.empty());
        EXPECT_FALSE(editor->Forge.visible());
        if (editor->bCheck.visible()) {
            ASSERT_TRUE(ui->click(editor->bCheck));
        }
        if (c.exposed) {
            ASSERT_TRUE(signatureIs("Докумен поддельный. Настоящий автор Лис"))
                << editor->Signatrue.text();
            EXPECT_TRUE(near(editor->Signatrue.color(), kRed));
        } else {
            // Nothing changes when a check fails to expose a forgery, so there is no event to wait
            // for. The short pump gives a wrong signature time to appear before the line is
            // compared.
            pumpFor(50);
            EXPECT_EQ(editor->Signatrue.text(), "Автор Ворон");
            EXPECT_TRUE(near(editor->Signatrue.color(), kGreen));
        }
        // Opening the next document forgets the check.
        editor->Edit(copy);
        EXPECT_FALSE(editor->Check);
        ASSERT_TRUE(signatureIs("Автор Ворон"));
        editor->Close();
    }
}

TEST_F(EditorTest, SignatureLinesOfHeadersThatAreOddOrMissing) {
    // The ISec3 skill is what makes the check button available in the cases below.
    become(56, {"ISec3"});
    struct Case {
        std::string value;
        std::string text; // after the check
    } cases[] = {
        // No real author recorded: any checker sees through it; the cache names 0 as unknown.
        {"{\"Author\":34}\nТекст", "Докумен поддельный. Настоящий автор Неизвестно"},
        {"{\"ReportId\":2}\nТекст", "Документ не подписан"},
        {"мусор}Текст", "Автор неизвестен"},
        {"{\"Author\":34,\"RealAuthor\":34}\nТекст", "Автор Ворон"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        editor->Edit(Feature(TFile, "File", c.value, 9));
        // The header ends at its closing brace, even when it does not parse, and the line feed
        // after it is not shown. So all four values give the same text.
        EXPECT_EQ(editor->Field.text(), "Текст");
        ASSERT_TRUE(ui->click(editor->bCheck));
        EXPECT_TRUE(signatureIs(c.text)) << editor->Signatrue.text();
    }
    EXPECT_TRUE(logs.contains("Can`t serilize netsted value мусор}Текст"));
}

// With no header to carry over, the part before the line feed is empty: the saved value is
// "\nНовое", and the writer's number is not added to an old document.
TEST_F(EditorTest, ADocumentWithoutAHeaderIsSavedAsALineFeedAndTheText) {
    auto doc = Feature(TFile, "File", "мусор}Старое", 5);
    become(12, {}, {doc});
    editor->Edit(doc);
    editor->Field.setText("Новое");
    EXPECT_EQ(saveAndClose(), "\nНовое");
}

TEST_F(EditorTest, ARefusedSaveKeepsTheDocumentAndItsText) {
    auto doc = Feature(TFile, "File", "{\"Author\":12,\"RealAuthor\":12}\nЧерновик", 5);
    become(12, {}, {doc});
    // Replaces the echo from SetUp. The delay of 300 ms keeps the request open long enough to look
    // at the editor while it is saving.
    stub.on("POST", "/api/character/12/set_feature/",
            Answer(400, "Документ заблокирован", std::chrono::milliseconds(300)));
    editor->Edit(doc);
    editor->Field.setText("Важный текст");
    ASSERT_TRUE(ui->click(editor->Save));
    // While the server thinks, Save cannot be pressed again.
    EXPECT_TRUE(editor->IsSaving());
    EXPECT_FALSE(editor->Save.interactable());
    EXPECT_EQ(editor->Save.caption(), Editor::SavingCaption);
    // Waits for the end of the saving, not for the editor to close, since after a refusal it stays
    // open.
    ASSERT_TRUE(pumpUntil([&] { return !editor->IsSaving(); }));
    EXPECT_EQ(store->msgText.get(), std::optional<std::string>("Документ заблокирован"));
    EXPECT_TRUE(editor->IsOpen());
    EXPECT_EQ(editor->Field.text(), "Важный текст");
    EXPECT_TRUE(editor->Save.interactable());
    EXPECT_EQ(editor->Save.caption(), Editor::SaveCaption);
    EXPECT_EQ(doc->value, "{\"Author\":12,\"RealAuthor\":12}\nЧерновик");

    // The player tries again once the server accepts.
    stub.on("POST", "/api/character/12/set_feature/",
            [](const RecordedRequest& r) { return Answer(200, r.body); });
    EXPECT_EQ(saveAndClose(), "{\"Author\":12,\"RealAuthor\":12}\nВажный текст");
}

// The typed text has spaces around it that the answer lacks, and null brings no value, so the
// document keeps its old one. Success is judged by the answer's status, not by comparing texts.
TEST_F(EditorTest, TheSavesSuccessfulAnswerClosesTheEditorWhateverValueTheServerKeeps) {
    struct Case {
        const char* what;
        std::string answer;
        std::string held; // the document's value in the store afterwards
    } cases[] = {
        {"a normalised value", R"({"resource":5,"value":"\nтекст"})", "\nтекст"},
        {"null", "null", "\nстарое"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Feature(TFile, "File", "\nстарое", 5);
        become(12, {}, {doc});
        stub.on("POST", "/api/character/12/set_feature/", Answer(200, c.answer));
        editor->Edit(doc);
        editor->Field.setText("  текст  ");
        ASSERT_TRUE(ui->click(editor->Save));
        ASSERT_TRUE(pumpUntil([&] { return !editor->IsOpen(); }));
        EXPECT_FALSE(editor->IsSaving());
        EXPECT_EQ(doc->value, c.held);
        // Both cases use resource 5, so a draft left by the first would show up in the second.
        EXPECT_FALSE(editor->HasDraft(5));
    }
}

TEST_F(EditorTest, TheContactPickerHasAWayBackAndSaysWhenThereIsNobodyToPick) {
    auto doc = Feature(TFile, "File", "{\"Author\":12,\"RealAuthor\":12}\nДонесение", 5);
    become(12, {"Hack3"}, {doc}); // a forger without contacts
    editor->Edit(doc);
    ASSERT_TRUE(signatureIs("Автор Лис"));
    ASSERT_TRUE(ui->click(editor->Forge));
    ASSERT_TRUE(editor->ForgeMenu.visible());
    EXPECT_TRUE(editor->ForgeEmpty.visible());
    ASSERT_TRUE(ui->click(editor->ForgeCancel));
    EXPECT_FALSE(editor->ForgeMenu.visible());
    EXPECT_TRUE(editor->IsOpen());
    // Backing out of the picker leaves the header as it was, so a later save would still name 12.
    EXPECT_EQ(editor->nested->Author, 12);
    // Save and Cancel are reachable again.
    ASSERT_TRUE(ui->click(editor->Cancel));
    EXPECT_FALSE(editor->IsOpen());

    // With a contact the note is gone.
    become(12, {"Hack3"}, {doc, Feature(TContact, "Contact", "34", 6)});
    editor->Edit(doc);
    ASSERT_TRUE(ui->click(editor->Forge));
    EXPECT_FALSE(editor->ForgeEmpty.visible());
}

// No character is published here, so there is no number to sign the new document with, and Edit
// leaves the editor closed.
TEST_F(EditorTest, ANewDocumentWithoutACharacterStaysHidden) {
    editor->Edit(Feature(TFile, "File", "NEWFILE", 5));
    EXPECT_FALSE(editor->IsOpen());
}

// The editor lies over the screens; the view moving away closes it without losing the text.
class EditorLeaveTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        makeSwitcher(false);
        for (const char* name : {"Inventory", "MainMenu"}) {
            auto& s =
                ui->scene().create<SceneObject>(name, sourcePath("tests/shell/qml/Screen.qml"));
            // The size is read before the push, so Inventory lands at x = 0 and MainMenu at x =
            // 600.
            s.setPosition({sw->Screens.size() * 600.0, 0, 0});
            sw->Screens.push_back(&s);
        }
        ui->start();
        loadTypes();
        serveName(12, "Лис");
        sw->FocusOn("Inventory");
    }
};

// Follows one text through its stages: typed, kept as a draft when the view moves away, restored
// by the next Edit, and dropped by Cancel. The draft is found by the document's resource number,
// here 5.
TEST_F(EditorLeaveTest, TheMainMenuClosesTheEditorAndTheTextComesBackAsADraft) {
    auto doc = Feature(TFile, "File", "{\"Author\":12,\"RealAuthor\":12}\nСтарое", 5);
    store->character.forceSet(Character(12, {doc}));
    editor->Edit(doc);
    editor->Field.setText("Недописанное");

    sw->FocusOn("MainMenu");
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_TRUE(editor->HasDraft(5));
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Черновик документа сохранён"));
    // Gives a request time to reach the stub, so that an empty list means none was sent.
    pumpFor(50);
    EXPECT_TRUE(requestsTo("POST", "/api/character/12/set_feature/").empty()); // not written

    sw->FocusOn("Inventory");
    editor->Edit(doc);
    EXPECT_EQ(editor->Field.text(), "Недописанное");
    // Opening the document uses the draft up: its text moves into the field and HasDraft turns
    // false.
    EXPECT_FALSE(editor->HasDraft(5));

    // Cancel discards on purpose, and the top line says so: the next opening shows what the
    // server holds.
    ASSERT_TRUE(ui->click(editor->Cancel));
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Черновик документа удалён"));
    editor->Edit(doc);
    EXPECT_EQ(editor->Field.text(), "Старое");
    // A document without a draft closes without a word about drafts.
    store->msgProgress.forceSet(std::string("Персонаж Лис загружен"));
    // The line was set to an unrelated message just before, so any word about drafts would
    // overwrite it and be noticed.
    ASSERT_TRUE(ui->click(editor->Cancel));
    EXPECT_EQ(store->msgProgress.get(), std::optional<std::string>("Персонаж Лис загружен"));
}

} // namespace
