// The loop's pace (full rate while something needs frames, idle otherwise), the app's
// background and foreground, and the overlay's scale from the reference size.

#include "platform/engine.hpp"
#include "platform/frames.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fb;

namespace {

const char* kTagged = "tests/platform/qml/Tagged.qml";

// A screen that rests unless told it needs frames.
class Resting : public SceneObject {
public:
    using SceneObject::SceneObject;
    void Update() override { ++updates; }
    bool WantsFrames() const override { return busy; }
    bool busy = false;
    int updates = 0;
};

// Short pauses keep the tests quick: idle frames every 60 ms, full rate for 80 ms after input.
void quickPace(Scene& s) {
    s.setIdleIntervalMs(60);
    s.setWakeHoldMs(80);
}

// Lets the loop run past the hold that follows start-up or input.
void waitPastHold() {
    test::pumpFor(200);
}

} // namespace

TEST(Loop, SlowsDownWhenNothingNeedsFramesAndRunsFullRateWhileSomethingDoes) {
    test::UiHarness ui;
    auto& screen = ui.scene().create<Resting>("Rest", test::sourcePath(kTagged));
    ui.lookAt(screen);
    quickPace(ui.scene());
    ui.scene().runRealTime(16);
    EXPECT_FALSE(ui.scene().idle()); // just started: full rate for a moment
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());
    EXPECT_EQ(ui.scene().loopIntervalMs(), ui.scene().idleIntervalMs());
    // Idle still runs frames, only fewer: the clocks and the label go on.
    const int before = screen.updates;
    test::pumpFor(300);
    EXPECT_GE(screen.updates - before, 2);
    EXPECT_LE(screen.updates - before, 6);

    // The screen in view runs a timer: full rate until it stops.
    screen.busy = true;
    test::pumpFor(ui.scene().idleIntervalMs() + 50);
    EXPECT_FALSE(ui.scene().idle());
    EXPECT_EQ(ui.scene().loopIntervalMs(), 16);
    screen.busy = false;
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());

    // A request handle keeps frames coming while it lives.
    {
        auto frames = ui.scene().requestFrames();
        EXPECT_FALSE(ui.scene().idle());
        waitPastHold();
        EXPECT_FALSE(ui.scene().idle());
    }
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());

    // A network answer (or anything else that calls wakeFrames) brings full rate at once.
    wakeFrames();
    EXPECT_FALSE(ui.scene().idle());
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());

    // Off screen, a busy screen does not keep the app awake.
    screen.busy = true;
    screen.setPosition({100000, 0, 0});
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());
    ui.scene().stopRealTime();
}

TEST(Loop, ADefaultObjectInViewRunsFullRate) {
    test::UiHarness ui;
    auto& screen = ui.loadScreen(kTagged); // says nothing about frames
    ui.lookAt(screen);
    quickPace(ui.scene());
    ui.scene().runRealTime(16);
    waitPastHold();
    EXPECT_FALSE(ui.scene().idle());
    screen.setActive(false);
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());
    ui.scene().stopRealTime();
}

TEST(Loop, ATouchWakesTheLoopAtOnceAndTheHeldButtonKeepsItAwake) {
    test::UiHarness ui;
    auto& screen = ui.scene().create<Resting>("Rest", test::sourcePath(kTagged));
    ui.lookAt(screen);
    quickPace(ui.scene());
    // Idle frames a second apart, so a quick frame after the press can only be the wake.
    ui.scene().setIdleIntervalMs(1000);
    ui.scene().runRealTime(16);
    waitPastHold();
    ASSERT_TRUE(ui.scene().idle());
    test::pumpFor(30); // not right after an idle frame
    const int before = screen.updates;
    QTest::mousePress(&ui.scene().view(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    EXPECT_FALSE(ui.scene().idle());
    EXPECT_EQ(ui.scene().loopIntervalMs(), 16);
    // The next frame comes at once, not after the idle second.
    ASSERT_TRUE(test::pumpUntil([&] { return screen.updates > before; }, 100));
    waitPastHold();
    EXPECT_FALSE(ui.scene().idle()); // the button is still down
    QTest::mouseRelease(&ui.scene().view(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());
    ui.scene().stopRealTime();
}

TEST(Loop, AMovingCameraKeepsFullRateUntilItSettles) {
    test::UiHarness ui;
    auto& screen = ui.scene().create<Resting>("Rest", test::sourcePath(kTagged));
    ui.lookAt(screen);
    // Something that glides the camera for half a second of frames, then stops.
    class Glide : public SceneObject {
    public:
        using SceneObject::SceneObject;
        bool WantsFrames() const override { return false; }
        void Update() override {
            if (left > 0) {
                scene().camera().moveBy({1, 0});
                --left;
            }
        }
        int left = 0;
    };
    auto& glide = ui.scene().create<Glide>("Glide");
    quickPace(ui.scene());
    ui.scene().runRealTime(16);
    waitPastHold();
    ASSERT_TRUE(ui.scene().idle());
    glide.left = 40;
    // The idle frame that moves the camera switches to full rate.
    ASSERT_TRUE(test::pumpUntil([&] { return !ui.scene().idle(); }, 300));
    ASSERT_TRUE(test::pumpUntil([&] { return glide.left == 0; }, 3000));
    waitPastHold();
    EXPECT_TRUE(ui.scene().idle());
    ui.scene().stopRealTime();
}

TEST(Loop, TheBackgroundStopsTheLoopAndTellsTheScreensAndTheForegroundResumes) {
    test::UiHarness ui;
    auto& screen = ui.scene().create<Resting>("Rest", test::sourcePath(kTagged));
    screen.busy = true;
    ui.lookAt(screen);
    std::vector<bool> heard;
    auto sub = ui.scene().onForegroundChanged([&](bool on) { heard.push_back(on); });
    EXPECT_TRUE(heard.empty()); // changes only, not the current state
    quickPace(ui.scene());
    ui.scene().runRealTime(16);
    test::pumpFor(100);

    ui.scene().setForeground(false);
    EXPECT_FALSE(ui.scene().runningRealTime());
    const int frozen = screen.updates;
    const double time = ui.scene().clock().time();
    test::pumpFor(200);
    EXPECT_EQ(screen.updates, frozen);

    ui.scene().setForeground(true);
    EXPECT_TRUE(ui.scene().runningRealTime());
    ASSERT_TRUE(test::pumpUntil([&] { return screen.updates > frozen; }, 200));
    // The time away is not one long frame.
    EXPECT_LT(ui.scene().clock().time() - time, 0.15);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));

    // Going to the background while stopped does not start the loop on return.
    ui.scene().stopRealTime();
    ui.scene().setForeground(false);
    ui.scene().setForeground(true);
    EXPECT_FALSE(ui.scene().runningRealTime());
}

TEST(Overlay, OneScaleFactorFromTheReferenceSizeAndTheCanvasStillFillsTheView) {
    struct Case {
        int w, h;
        double scale;
    };
    const Case cases[] = {
        {540, 960, 1.0},        {360, 640, 2.0 / 3.0},
        {720, 1280, 4.0 / 3.0}, {1080, 2340, 2.0}, // a tall phone: the width decides
        {1280, 720, 4.0 / 3.0},                    // turned: the upright 720 x 1280 view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        test::UiHarness ui(c.w, c.h);
        auto& overlay = ui.loadScreen(kTagged, "Over", CanvasSpace::Overlay);
        ui.settle();
        EXPECT_NEAR(ui.scene().overlayScale(), c.scale, 1e-9);
        QQuickItem* root = overlay.canvas().raw();
        ASSERT_NE(root, nullptr);
        EXPECT_NEAR(root->scale(), c.scale, 1e-9);
        // Laid out in reference units, it reaches every edge of the (upright) view.
        const bool turned = c.w > c.h;
        EXPECT_EQ(ui.scene().turned(), turned);
        EXPECT_NEAR(root->width() * c.scale, turned ? c.h : c.w, 1e-6);
        EXPECT_NEAR(root->height() * c.scale, turned ? c.w : c.h, 1e-6);
        const Item marker = overlay.find("Marker");
        // The marker sits at the canvas centre, so at the view's centre whatever the scale.
        EXPECT_NEAR(marker.windowCenter().x, c.w / 2.0, 1.0);
        EXPECT_NEAR(marker.windowCenter().y, c.h / 2.0, 1.0);
        EXPECT_NEAR(marker.rect().width * c.scale, 100 * c.scale, 1e-6);
    }

    // Resizing the window scales again.
    test::UiHarness ui(540, 960);
    auto& overlay = ui.loadScreen(kTagged, "Over", CanvasSpace::Overlay);
    ui.scene().resize(360, 640);
    ui.settle();
    EXPECT_NEAR(overlay.canvas().raw()->scale(), 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(overlay.canvas().raw()->width(), 540, 1e-6);
}
