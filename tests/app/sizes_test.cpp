// The demo at phone sizes: upright, long and turned on its side. What the player sees of each
// screen is measured in the window, where the fingers land.

#include "app/demo.hpp"
#include "app/screenshots/shots.hpp"
#include "app/world.hpp"
#include "shell/mainmenu.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace fb;

namespace {

class DemoSizes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        demo = std::make_unique<DemoServer>(dir.path().toStdString());
        demo->configure(config);
        scene = std::make_unique<Scene>(540, 960);
        world = std::make_unique<World>(*scene, config, settings, secrets);
        scene->show();
        scene->start();
        DataStorage& store = world->store();
        // The hacker of the demo world: every entry of the main menu is hers.
        store.RequestCookie(2, "2222");
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                const auto c = store.character.get();
                return c && c->isFeature("Inited") && store.transitions.size() > 0;
            },
            15000));
    }
    void TearDown() override {
        world.reset();
        scene.reset();
        demo.reset();
    }

    // Runs frames of the scene's clock with the event loop between them.
    void frames(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) {
            scene->advance(0.02);
            test::pumpFor(1);
        }
    }
    void resize(int w, int h) {
        scene->resize(w, h);
        test::pumpUntil([&] { return scene->view().width() == w && scene->view().height() == h; },
                        2000);
        // The window's size signals arrive through the event loop.
        test::pumpFor(100);
    }
    QRectF inWindow(const Item& item) const {
        QQuickItem* it = item.raw();
        return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
    }
    QRectF window() const { return QRectF(0, 0, scene->view().width(), scene->view().height()); }

    QTemporaryDir dir;
    RunConfig config;
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    std::unique_ptr<DemoServer> demo;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<World> world;
};

struct Size {
    int w, h;
};
const Size kPhones[] = {{360, 640}, {1080, 2340}, {640, 360}};

// The top line says to hold the phone upright only while it is turned: upright again, it gives
// back the line it had, unless something newer was said meanwhile.
TEST_F(DemoSizes, TheTurnedLineLastsWhileThePhoneIsTurned) {
    auto& line = world->store().msgProgress;
    resize(360, 640);
    line.forceSet("Персонаж загружен");
    resize(640, 360);
    EXPECT_EQ(line.get(), OptText(World::kUprightOnly));
    resize(360, 640);
    EXPECT_EQ(line.get(), "Персонаж загружен");
    resize(640, 360);
    line.forceSet("Сделка совершена");
    resize(360, 640);
    EXPECT_EQ(line.get(), "Сделка совершена");
}

// Every screen, focused at each phone size, fills the window at the size it has upright (a
// turned phone shows it turned with the phone) and stays there.
TEST_F(DemoSizes, EveryScreenFillsTheWindowUprightOrTurned) {
    world->buildRest();
    for (const Size s : kPhones) {
        resize(s.w, s.h);
        EXPECT_EQ(scene->turned(), s.w > s.h);
        if (scene->turned()) {
            EXPECT_EQ(world->store().msgProgress.get(), OptText(World::kUprightOnly));
        }
        const double upright = std::min(s.w, s.h);
        for (SceneObject* screen : world->screens()) {
            if (screen->canvasSpace() != CanvasSpace::World)
                continue;
            const std::string where =
                screen->name() + " at " + std::to_string(s.w) + "x" + std::to_string(s.h);
            world->switcher().FocusOn(*screen);
            frames(2.0);
            const QRectF canvas = inWindow(screen->canvas());
            const QRectF seen = canvas.intersected(window());
            EXPECT_GE(seen.width() * seen.height(), 0.97 * s.w * s.h) << where;
            // Upright, the screen's width spans the phone's short side.
            EXPECT_NEAR(std::min(canvas.width(), canvas.height()), upright, 0.02 * upright)
                << where;
            frames(2.0);
            EXPECT_NEAR(inWindow(screen->canvas()).center().x(), canvas.center().x(), 1.0) << where;
            EXPECT_NEAR(inWindow(screen->canvas()).center().y(), canvas.center().y(), 1.0) << where;
        }
    }
}

// The main menu with every entry on: ten round buttons, none touching another, all inside the
// window, and a tap on each lands on it, at every phone size.
TEST_F(DemoSizes, TheMainMenuWithEveryEntryHasRoomForEachAtEverySize) {
    auto* menu = dynamic_cast<MainMenu*>(world->screen("MainMenu"));
    ASSERT_NE(menu, nullptr);
    for (const Size s : kPhones) {
        resize(s.w, s.h);
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        world->switcher().FocusOn(*menu);
        frames(2.0);
        std::vector<std::pair<std::string, QRectF>> rings;
        for (const auto& e : menu->elements)
            if (e.button)
                rings.emplace_back(e.Name, inWindow(*e.button));
        ASSERT_EQ(rings.size(), 10u) << size;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            const auto& [name, r] = rings[i];
            EXPECT_TRUE(window().contains(r)) << name << " at " << size;
            for (std::size_t j = i + 1; j < rings.size(); ++j) {
                const QRectF& o = rings[j].second;
                const QPointF d = r.center() - o.center();
                EXPECT_GT(std::hypot(d.x(), d.y()), (r.width() + o.width()) / 2)
                    << name << " and " << rings[j].first << " at " << size;
            }
        }
        // Each entry opens its own screen (all but the refresh, which opens none).
        for (const auto& e : menu->elements) {
            if (!e.button || e.Name == "Обновить")
                continue;
            world->switcher().FocusOn(*menu);
            frames(0.5);
            const QPointF at = inWindow(*e.button).center();
            SceneObject* before = world->switcher().FocusedNow;
            shots::tapWindowAt(scene->view(), Vec2{at.x(), at.y()});
            frames(0.1);
            EXPECT_NE(world->switcher().FocusedNow, before) << e.Name << " at " << size;
        }
    }
}

} // namespace

namespace {

// The screenshot tool's --sizes list.
TEST(ScreenshotSizes, ReadsAListOfPhoneSizesAndRefusesAnythingElse) {
    using L = std::vector<shots::PhoneSize>;
    EXPECT_EQ(shots::parsePhoneSizes("360x640"), (L{{360, 640}}));
    EXPECT_EQ(shots::parsePhoneSizes("360x640,1080x2340,640x360"),
              (L{{360, 640}, {1080, 2340}, {640, 360}}));
    for (const char* bad : {"", "360x640,", "360", "x640", "360x640;640x360", "50x50", "360x9000"})
        EXPECT_FALSE(shots::parsePhoneSizes(bad).has_value()) << bad;
}

} // namespace
