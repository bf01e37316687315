// The app in English against the demo: after every screen has been drawn (the screenshot run
// walks them all, with the demo character loaded), no text any item holds is Russian except
// what comes from the world (names, titles, documents), which is never translated.

#include "app/demo.hpp"
#include "app/screenshots/screenshots.hpp"
#include "app/world.hpp"
#include "common/tr.hpp"
#include "platform/language.hpp"
#include "server/server.hpp"
#include "support/pump.hpp"

#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace fb;

namespace {

bool hasCyrillic(const std::string& s) {
    // UTF-8 lead bytes 0xD0 and 0xD1 start every letter of the Russian alphabet.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == 0xD0 || b == 0xD1;
    });
}

void collectStrings(const nlohmann::json& j, std::vector<std::string>& out) {
    if (j.is_string() && hasCyrillic(j.get<std::string>()))
        out.push_back(j.get<std::string>());
    if (!j.is_structured())
        return;
    for (const auto& [key, value] : j.items()) {
        if (j.is_object() && hasCyrillic(key))
            out.push_back(key);
        collectStrings(value, out);
    }
}

// The Russian words of a text: runs of bytes of Cyrillic letters (two bytes each in UTF-8).
std::vector<std::string> russianWords(const std::string& s) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b == 0xD0 || b == 0xD1) && i + 1 < s.size()) {
            word += s.substr(i, 2);
            ++i;
            continue;
        }
        if (!word.empty())
            out.push_back(word);
        word.clear();
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// Every Russian word of the demo world: names, titles and documents, which screens show as the
// world writes them, whole or cut short.
std::vector<std::string> worldWords() {
    std::vector<std::string> texts;
    collectStrings(nlohmann::json::parse(server::demoWorldJson()), texts);
    std::vector<std::string> words;
    for (const std::string& t : texts) {
        for (std::string& w : russianWords(t))
            words.push_back(std::move(w));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// The Russian words of text that are no word of the world, nor the start of one (a title cut
// short to fit).
std::vector<std::string> notFromTheWorld(const std::string& text,
                                         const std::vector<std::string>& world) {
    std::vector<std::string> out;
    for (const std::string& w : russianWords(text)) {
        const auto it = std::lower_bound(world.begin(), world.end(), w);
        if (it == world.end() || it->compare(0, w.size(), w) != 0)
            out.push_back(w);
    }
    return out;
}

// What an item holds for the player to read: its text, caption, placeholder, accessible name
// and the options of a drop-down.
std::vector<std::string> shownTexts(QQuickItem* item) {
    std::vector<std::string> out;
    for (const char* p : {"text", "caption", "placeholderText", "displayText"}) {
        const QVariant v = item->property(p);
        if (v.isValid() && v.canConvert<QString>())
            out.push_back(v.toString().toStdString());
    }
    const QVariant model = item->property("model");
    for (const QVariant& v : model.toList())
        out.push_back(v.toString().toStdString());
    return out;
}

class EnglishDemo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installLanguage("en"));
        ASSERT_TRUE(dir.isValid());
        demo = std::make_unique<DemoServer>(dir.path().toStdString());
        demo->configure(config);
        scene = std::make_unique<Scene>(360, 640);
        world = std::make_unique<World>(*scene, config, settings, secrets);
        scene->show();
    }
    void TearDown() override {
        world.reset();
        scene.reset();
        demo.reset();
        installLanguage("ru");
    }

    QTemporaryDir dir;
    RunConfig config;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<DemoServer> demo;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<World> world;
};

TEST_F(EnglishDemo, NoScreenShowsRussianButTheWorldsOwnTexts) {
    EXPECT_EQ(uiLanguage(), "en");
    EXPECT_EQ(trc("MainMenu", "Инвентарь"), "Inventory");
    demo->waitForCodes();
    scene->start();
    ScreenshotRun shots(*scene, *world, dir.path().toStdString() + "/shots", true);
    ASSERT_EQ(shots.run(), 0);

    const std::vector<std::string> words = worldWords();
    std::vector<SceneObject*> canvases = world->screens();
    if (SceneObject* editor = scene->find("Editor"))
        canvases.push_back(editor);
    int texts = 0;
    for (SceneObject* screen : canvases) {
        std::vector<QQuickItem*> todo{screen->canvas().raw()};
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            for (QQuickItem* c : item->childItems())
                todo.push_back(c);
            for (const std::string& t : shownTexts(item)) {
                ++texts;
                EXPECT_TRUE(notFromTheWorld(t, words).empty())
                    << screen->name() << "/" << item->objectName().toStdString() << ": " << t;
            }
        }
    }
    EXPECT_GT(texts, 50);
}

// The server answers a refusal in the language the app speaks.
TEST_F(EnglishDemo, TheServersRefusalsComeInEnglish) {
    scene->start();
    DataStorage& store = world->store();
    store.RequestCookie(2, "9999");
    ASSERT_TRUE(test::pumpUntil([&] { return store.msgText.get().has_value(); }, 15000));
    EXPECT_EQ(*store.msgText.get(), "Wrong player number or PIN");
}

} // namespace
