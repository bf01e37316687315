// The assembled app against its embedded demo server.

#include "app/demo.hpp"
#include "app/screenshots/screenshots.hpp"
#include "app/screenshots/shots.hpp"
#include "app/world.hpp"
#include "character/charmenu.hpp"
#include "inventory/inventory.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace fb;

namespace {

class DemoApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        demo = std::make_unique<DemoServer>(dir.path().toStdString());
        demo->configure(config);
        scene = std::make_unique<Scene>(540, 960);
        world = std::make_unique<World>(*scene, config, settings, secrets);
        scene->show();
    }
    void TearDown() override {
        world.reset();
        scene.reset();
        demo.reset();
    }

    // Logs the player in and waits until the character is inited and its transitions are in.
    bool logIn(std::int32_t player, const std::string& pin) {
        DataStorage& store = world->store();
        store.RequestCookie(player, pin);
        return test::pumpUntil(
            [&] {
                const auto c = store.character.get();
                return c && c->isFeature("Inited") && store.transitions.size() > 0;
            },
            15000);
    }

    QTemporaryDir dir;
    RunConfig config;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<DemoServer> demo;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<World> world;
};

TEST_F(DemoApp, LoginReachesTheLoadedStateWithTheCharacterInited) {
    log::Capture logs;
    scene->start();
    Switcher& sw = world->switcher();
    EXPECT_TRUE(dynamic_cast<StateGetPlayerID*>(sw.pCurrentState.get()));
    ASSERT_NE(sw.FocusedNow, nullptr);
    EXPECT_EQ(sw.FocusedNow->name(), "CharMenu");

    DataStorage& store = world->store();
    store.RequestCookie(1, "1111");
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const auto c = store.character.get();
            return dynamic_cast<StateDataLoaded*>(sw.pCurrentState.get()) && c &&
                   c->isFeature("Inited") && store.transitions.contains("SelectRace-HUMAN");
        },
        15000));
    EXPECT_EQ(store.character.get()->pk, 101);
    EXPECT_EQ(logs.count("Apply tranistion Init"), 1u);
    EXPECT_EQ(secrets.get("UserAuthCookie").has_value(), true);
    EXPECT_FALSE(logs.contains(*secrets.get("UserAuthCookie")));
}

// A saved login the server no longer knows (it expired, or newer logins ended it): the
// character screen asks for the PIN again, and the same player goes on from there.
TEST_F(DemoApp, AnEndedSavedLoginAsksForThePinAgainAndKeepsTheRest) {
    scene->start();
    ASSERT_TRUE(logIn(1, "1111"));
    world.reset();
    scene.reset();
    secrets.set("UserAuthCookie", std::string(64, 'a'));
    scene = std::make_unique<Scene>(540, 960);
    world = std::make_unique<World>(*scene, config, settings, secrets);
    scene->show();
    scene->start();

    DataStorage& store = world->store();
    Switcher& sw = world->switcher();
    auto* charMenu = dynamic_cast<Charmenu*>(world->screen("CharMenu"));
    ASSERT_NE(charMenu, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return store.loginExpired.get(); }, 15000));
    test::pumpFor(200); // every refused request of the start has been answered
    EXPECT_EQ(store.msgText.get(), OptText("Вход истёк, войдите снова"));
    EXPECT_EQ(sw.FocusedNow, charMenu);
    EXPECT_TRUE(charMenu->tPinInput.visible());
    EXPECT_TRUE(charMenu->bLoadCert.visible());
    EXPECT_EQ(charMenu->tIDText.text(), "1");
    EXPECT_FALSE(secrets.get("UserAuthCookie").has_value());
    EXPECT_EQ(settings.getInt("PlayerID"), std::optional<std::int64_t>(1));

    charMenu->tPinInput.setText("1111");
    charMenu->OnReqestCert();
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const auto c = store.character.get();
            return dynamic_cast<StateDataLoaded*>(sw.pCurrentState.get()) && c &&
                   c->pk == 101 && store.transitions.size() > 0;
        },
        15000));
    EXPECT_FALSE(store.loginExpired.get());
    EXPECT_FALSE(charMenu->tPinInput.visible());
    EXPECT_TRUE(secrets.get("UserAuthCookie").has_value());
}

TEST_F(DemoApp, ScreenshotsOfEveryCanvasAreWrittenAndNotBlank) {
    demo->waitForCodes(); // the scanner's pictures, as the app draws them after its first frame
    scene->start();
    const std::string out = dir.path().toStdString() + "/shots";
    ScreenshotRun shots(*scene, *world, out, true);
    ASSERT_EQ(shots.run(), 0);
    for (SceneObject* s : world->screens()) {
        const QString path = QString::fromStdString(out + "/" + s->name() + ".png");
        QImage img(path);
        ASSERT_FALSE(img.isNull()) << path.toStdString();
        EXPECT_EQ(img.size(), QSize(540, 960));
        std::set<QRgb> colours;
        for (int y = 0; y < img.height() && colours.size() < 3; y += 7) {
            for (int x = 0; x < img.width() && colours.size() < 3; x += 7)
                colours.insert(img.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << s->name() << " looks blank";
        // And as the player sees it on each phone: a small one, a long one and one turned.
        if (s->canvasSpace() != CanvasSpace::World)
            continue;
        for (const auto& phone : shots::phoneSizes()) {
            const std::string file = out + "/" + s->name() + shots::sizeSuffix(phone) + ".png";
            const QImage seen(QString::fromStdString(file));
            ASSERT_FALSE(seen.isNull()) << file;
            EXPECT_EQ(seen.size(), QSize(phone.first, phone.second)) << file;
        }
    }
    EXPECT_EQ(shots::phoneSizes(),
              (std::vector<shots::PhoneSize>{{360, 640}, {1080, 2340}, {640, 360}}));
    // These are saved only once the app got there: a character load that found no server with
    // "Повторить" offered, the same load answered after the tap, the torch control on show.
    for (const char* name : {"Overlay-failed", "Overlay-retried", "Scanner-torch"}) {
        for (const auto& phone : shots::phoneSizes()) {
            const std::string path = out + "/" + name + shots::sizeSuffix(phone) + ".png";
            EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
        }
    }
}

// What a screen reader and a finger meet: every control shown on every screen, once the demo
// character has loaded, has a name and a role, and is at least 48 dp (72 canvas units) tall.
TEST_F(DemoApp, EveryControlHasAnAccessibleNameAndRoleAndAFingerSizedTarget) {
    scene->start();
    DataStorage& store = world->store();
    ASSERT_TRUE(logIn(2, "2222"));
    store.ShowMessage("Проверка");
    test::pumpFor(200);

    std::vector<SceneObject*> canvases = world->screens();
    if (SceneObject* editor = scene->find("Editor"))
        canvases.push_back(editor);
    int controls = 0;
    for (SceneObject* screen : canvases) {
        std::vector<QQuickItem*> todo{screen->canvas().raw()};
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            for (QQuickItem* c : item->childItems())
                todo.push_back(c);
            const bool control = item->inherits("QQuickAbstractButton") ||
                                 item->inherits("QQuickTextField") ||
                                 item->inherits("QQuickComboBox");
            if (!control || !item->isVisible())
                continue;
            ++controls;
            const std::string where = screen->name() + "/" + item->objectName().toStdString();
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
            EXPECT_NE(a, nullptr) << where;
            if (!a)
                continue;
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << where;
            EXPECT_NE(a->role(), QAccessible::NoRole) << where;
            EXPECT_NE(a->role(), QAccessible::Client) << where;
            EXPECT_GE(item->height(), 72.0 - 1e-9) << where;
        }
    }
    EXPECT_GT(controls, 20);
}

// Screens are made when first needed. One made before the character loaded and one made after
// both show it, and a screen made late still sits at its own place in the row.
TEST_F(DemoApp, ScreensMadeBeforeOrAfterTheCharacterLoadedBothShowIt) {
    scene->start();
    auto* inventory = dynamic_cast<Inventory*>(world->screen("Inventory"));
    ASSERT_NE(inventory, nullptr);
    DataStorage& store = world->store();
    store.RequestCookie(2, "2222");
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const auto c = store.character.get();
            return c && c->name == OptText("Вектор") && c->isFeature("Inited");
        },
        15000));
    test::pumpFor(100);
    EXPECT_EQ(inventory->credits.text(), "500");
    bool spares = false;
    for (const auto& item : inventory->Menu->items)
        spares = spares || item->Name() == "Запчасти";
    EXPECT_TRUE(spares);

    // The main menu is made only now, by the switcher asked to show it: Вектор's hacking skill
    // gives it the hacking entry.
    world->switcher().FocusOn("MainMenu");
    SceneObject* menu = world->screen("MainMenu");
    ASSERT_NE(menu, nullptr);
    scene->advance(0.02);
    EXPECT_TRUE(menu->canvas().child<Button>("MenuButton-Взлом").visible());
    EXPECT_EQ(menu->position().x, World::slot(1).x);
    EXPECT_TRUE(scene->inView(*menu));
}

// A drag from the login towards the main menu brings in a screen that was not made yet; it is
// made before the frame that shows it, so the player never sees an empty slot.
TEST_F(DemoApp, ANeighbourComingIntoViewIsMadeBeforeItShows) {
    scene->start();
    scene->advance(0.02);
    ASSERT_EQ(world->switcher().FocusedNow->name(), "CharMenu");
    ASSERT_FALSE(world->built("MainMenu"));
    scene->camera().moveTo(Vec2{World::slot(0).x + 200, 0});
    scene->advance(0.02);
    ASSERT_TRUE(world->built("MainMenu"));
    EXPECT_TRUE(scene->inView(*world->screen("MainMenu")));
    EXPECT_FALSE(world->built("Trade"));
}

// After the first frame the rest are made one per pass of the event loop, each at its place.
TEST_F(DemoApp, TheRestAreMadeInTheBackgroundEachAtItsPlace) {
    scene->start();
    scene->advance(0.02);
    world->buildRestInBackground();
    const std::vector<std::string> row = {"CharMenu", "MainMenu", "Inventory", "Scanner",
                                          "Trade",    "Hacking",  "Skills",    "TechScanner",
                                          "Quests",   "Healing"};
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            for (const auto& name : row)
                if (!world->built(name))
                    return false;
            return true;
        },
        15000));
    for (std::size_t i = 0; i < row.size(); ++i) {
        SceneObject* s = world->screen(row[i]);
        ASSERT_NE(s, nullptr) << row[i];
        EXPECT_EQ(s->position().x, World::slot(static_cast<int>(i)).x) << row[i];
        EXPECT_TRUE(s->started()) << row[i];
    }
    EXPECT_EQ(world->screens().back()->name(), "MenuProgress");
}

// Left on the main menu with every screen made, the demo asks for no frames: the loop can rest
// (the hacking rings, the physics world and the simulated shields ask only while they move).
TEST_F(DemoApp, IdleOnTheMainMenuNothingAsksForFrames) {
    scene->start();
    ASSERT_TRUE(logIn(2, "2222"));
    world->buildRest();
    world->switcher().FocusOn("MainMenu");
    for (int i = 0; i < 150; ++i) {
        scene->advance(0.02);
        test::pumpFor(2);
    }
    std::string asking;
    for (SceneObject* o : scene->objects())
        if (o->active() && o->started() && (!o->hasCanvas() || scene->inView(*o)) &&
            o->WantsFrames())
            asking += o->name() + " ";
    EXPECT_FALSE(scene->framesWanted()) << asking;
}

} // namespace
