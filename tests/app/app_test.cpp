// The assembled app against its embedded demo server.

#include "app/demo.hpp"
#include "app/screenshots.hpp"
#include "app/world.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"
#include "support/pump.hpp"

#include <QDir>
#include <QImage>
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

TEST_F(DemoApp, ScreenshotsOfEveryCanvasAreWrittenAndNotBlank) {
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
    }
}

} // namespace
