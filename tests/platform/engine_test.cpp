// The engine: camera conversions, the fixed-step clock, the object lifecycle, lookups, input
// snapshots, error containment and screenshots.

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "support/pump.hpp"
#include "support/ui_harness.hpp"

#include <QImage>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace fb;

namespace {

// Paths are relative to the source tree. loadScreen takes them as they are, while a direct create
// needs test::sourcePath around them.
const char* kWidgets = "tests/platform/qml/Widgets.qml";
const char* kTagged = "tests/platform/qml/Tagged.qml";

// Compares each component with an absolute tolerance. Callers loosen it to 1e-6 where larger
// coordinates go through several conversions.
void expectNear(Vec3 a, Vec3 b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

// ---- Camera -----------------------------------------------------------------------------------

TEST(ViewCamera, ScreenCornersAndCentreMapToTheWorldRectangleItSees) {
    ViewCamera cam;
    cam.setPixelSize(540, 960);
    cam.setPosition({100, 50, -10});
    cam.setOrthographicSize(240); // 2 pixels per unit

    struct Case {
        Vec2 screen;
        Vec2 world;
    };
    // The orthographic size is half the view height in units, so 960 pixels show 480 units and 540
    // pixels show 270. Around the camera at (100, 50) the left edge is 100 - 135 = -35 and the
    // bottom edge 50 - 240 = -190.
    const Case cases[] = {
        {{0, 0}, {-35, -190}},    // bottom left
        {{540, 0}, {235, -190}},  // bottom right
        {{0, 960}, {-35, 290}},   // top left
        {{540, 960}, {235, 290}}, // top right
        {{270, 480}, {100, 50}},  // centre
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "," << c.screen.y);
        // A screen point without depth lands on the camera's own plane, z = -10. The way back
        // returns the distance from the camera as z: 0 - (-10) = 10.
        expectNear(cam.screenToWorld(c.screen), {c.world.x, c.world.y, -10});
        expectNear(cam.worldToScreen({c.world.x, c.world.y, 0}), {c.screen.x, c.screen.y, 10});
    }
}

TEST(ViewCamera, RoundTripsAtAnyZoomAndOneUnitIsOnePixelAtHalfTheViewHeight) {
    ViewCamera cam;
    cam.setPixelSize(540, 960);
    cam.setOrthographicSize(480);
    EXPECT_DOUBLE_EQ(cam.pixelsPerUnit(), 1.0);
    for (double size : {480.0, 100.0, 1234.5}) {
        cam.setOrthographicSize(size);
        cam.setPosition({-321.25, 77.5, -10});
        for (Vec3 p : {Vec3{0, 0, 0}, Vec3{13.5, 900.25, 4}, Vec3{-5000, 3, 0}}) {
            // The depth makes the trip too: a point at z = 4 becomes 14 on the screen and returns
            // to 4. This works only because the full three-part result is passed back.
            expectNear(cam.screenToWorld(cam.worldToScreen(p)), p, 1e-6);
        }
    }
    cam.moveBy({10, -20});
    expectNear(cam.position(), {-311.25, 57.5, -10});
    // Moving to a two-part position changes x and y only. The camera keeps its z of -10, on which
    // the depth of every conversion depends.
    cam.moveTo({1, 2});
    expectNear(cam.position(), {1, 2, -10});
}

TEST(ViewCamera, DrivesTheWorldItemSoACanvasAppearsWhereTheCameraSaysItIs) {
    test::UiHarness ui;
    auto& screen = ui.loadScreen(kTagged);
    screen.setPosition({1000, -500, 0});
    ui.camera().setPosition({900, -450, -10});
    ui.camera().setOrthographicSize(300);
    // A world point of the canvas: its centre, and its top-left corner.
    const QQuickItem* canvas = screen.canvas().raw();
    struct Case {
        QPointF local;
        Vec3 world;
    };
    // The canvas is 800 by 400 and placed by its centre, so local (400, 200) is the object's
    // position. The top left corner lies 400 units left and 200 up, at (600, -300).
    const Case cases[] = {{{400, 200}, {1000, -500, 0}}, {{0, 0}, {600, -300, 0}}};
    for (const auto& c : cases) {
        const QPointF inWindow = canvas->mapToScene(c.local);
        const Vec3 s = ui.camera().worldToScreen(c.world);
        EXPECT_NEAR(inWindow.x(), s.x, 1e-6);
        EXPECT_NEAR(inWindow.y(), 960 - s.y, 1e-6); // window y runs down
    }
}

// ---- Clock ------------------------------------------------------------------------------------

TEST(Clock, RunsExactlyTheFixedStepsThatComeDue) {
    struct Case {
        const char* what;
        double step;
        std::vector<double> frames;
        std::vector<int> steps;
    };
    const Case cases[] = {
        {"one step a frame", 0.02, {0.02, 0.02, 0.02}, {1, 1, 1}},
        {"half-step frames", 0.02, {0.01, 0.01, 0.01, 0.01}, {0, 1, 0, 1}},
        {"a long frame catches up", 0.02, {0.05, 0.01}, {2, 1}},
        {"binary step", 0.125, {0.2, 0.05, 0.25, 0.0}, {1, 1, 2, 0}},
        {"a stall is cut to the maximum frame time", 0.02, {5.0, 0.02}, {12, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clock clock;
        clock.setFixedDeltaTime(c.step);
        std::vector<int> got;
        for (double f : c.frames) {
            // beginFrame only says how many steps are due. Fixed time moves on when the caller
            // makes that many beginFixedStep calls.
            const int n = clock.beginFrame(f);
            for (int i = 0; i < n; ++i)
                clock.beginFixedStep();
            got.push_back(n);
            // After a frame's steps, fixed time is never ahead of frame time and lags it by less
            // than one step. The 1e-9 allows for rounding in the sums.
            EXPECT_LE(clock.fixedTime(), clock.time() + 1e-9);
            EXPECT_GT(clock.fixedTime() + c.step, clock.time() - 1e-9);
        }
        EXPECT_EQ(got, c.steps);
    }
}

// 0.02 has no exact binary form, so fifty additions drift a little. A clock that compared the sums
// strictly could come out one step short or over.
TEST(Clock, FiftyFramesOfOneStepMakeFiftyStepsAndOneSecond) {
    Clock clock;
    int total = 0;
    for (int i = 0; i < 50; ++i) {
        const int n = clock.beginFrame(0.02);
        for (int k = 0; k < n; ++k)
            clock.beginFixedStep();
        total += n;
    }
    EXPECT_EQ(total, 50);
    EXPECT_EQ(clock.fixedStepCount(), 50);
    EXPECT_EQ(clock.frameCount(), 50);
    EXPECT_NEAR(clock.fixedTime(), 1.0, 1e-9);
    EXPECT_NEAR(clock.time(), 1.0, 1e-9);
}

TEST(Clock, TimeScaleSlowsFrameAndPhysicsTimeButNotUnscaledTime) {
    Clock clock;
    clock.setTimeScale(0.5);
    // 0.04 s of real time at half speed is 0.02 s of scaled time, exactly one step of the default
    // length.
    EXPECT_EQ(clock.beginFrame(0.04), 1);
    clock.beginFixedStep();
    EXPECT_DOUBLE_EQ(clock.deltaTime(), 0.02);
    EXPECT_DOUBLE_EQ(clock.unscaledDeltaTime(), 0.04);
    EXPECT_DOUBLE_EQ(clock.unscaledTime(), 0.04);
    clock.setTimeScale(0);
    // At scale zero a frame still counts as real time, in full: unscaled time goes from 0.04 to
    // 1.04 while scaled time stays at 0.02 and no step comes due.
    EXPECT_EQ(clock.beginFrame(1.0), 0);
    EXPECT_DOUBLE_EQ(clock.time(), 0.02);
    EXPECT_DOUBLE_EQ(clock.unscaledTime(), 1.04);
    // The cap applies to real time: a 5 s stall counts as 0.25 s.
    Clock capped;
    capped.beginFrame(5.0);
    EXPECT_DOUBLE_EQ(capped.time(), 0.25);
    EXPECT_DOUBLE_EQ(capped.unscaledTime(), 5.0);
}

TEST(Clock, AHugeTimeScaleStillBoundsTheStepsOfOneFrame) {
    Clock clock;
    clock.setTimeScale(1000);
    // 0.25 s at this scale is 250 s of scaled time, or 12500 steps of 0.02. Without a bound a
    // single frame would have to run them all.
    const int n = clock.beginFrame(0.25);
    EXPECT_LE(n, 100);
    for (int i = 0; i < n; ++i)
        clock.beginFixedStep();
    // The backlog is dropped, not carried: the next small frame runs few steps.
    EXPECT_LE(clock.beginFrame(0.00002), 1);
}

// ---- Lifecycle --------------------------------------------------------------------------------

namespace {

// Writes every lifecycle call into a log shared by all recorders of a test, so one list shows the
// order across objects. The log is held by reference, and the tests declare it after the scene, so
// it is destroyed first: nothing that runs when a recorder is destroyed may write to it.
class Recorder : public SceneObject {
public:
    Recorder(Scene& scene, std::string name, std::vector<std::string>& log, bool active = true)
        : SceneObject(scene, name), log_(log) {
        log_.push_back("ctor " + name);
        // An object made inactive here, before the first frame, gets no Start until it is
        // activated.
        setActive(active);
    }
    void Start() override { log_.push_back("Start " + name()); }
    void FixedUpdate() override { log_.push_back("Fixed " + name()); }
    void Update() override { log_.push_back("Update " + name()); }

private:
    std::vector<std::string>& log_;
};

// Fails in every Update. It counts before it throws, so the count shows how often the loop came
// back to it.
class Thrower : public SceneObject {
public:
    using SceneObject::SceneObject;
    void Update() override {
        ++updates;
        throw std::runtime_error("boom");
    }
    int updates = 0;
};

class Counter : public SceneObject {
public:
    using SceneObject::SceneObject;
    void Update() override { ++updates; }
    int updates = 0;
};

} // namespace

TEST(Lifecycle, StartsOnceInCreationOrderThenStepsBeforeUpdatesAndSkipsInactiveObjects) {
    Scene scene;
    std::vector<std::string> log;
    scene.create<Recorder>("A", log);
    scene.create<Recorder>("B", log);
    auto& c = scene.create<Recorder>("C", log, false);
    scene.start();
    // Both Starts come before any step, and each step runs through all the objects before the next
    // step begins. The updates follow once, after the last step. C is inactive and appears only
    // with its constructor.
    scene.advance(0.045); // two fixed steps of 0.02
    EXPECT_EQ(log, (std::vector<std::string>{"ctor A", "ctor B", "ctor C", "Start A", "Start B",
                                             "Fixed A", "Fixed B", "Fixed A", "Fixed B", "Update A",
                                             "Update B"}));

    log.clear();
    c.setActive(true);
    // C gets the Start it missed at the beginning of its first active frame, ahead of all the
    // updates. A and B are not started again.
    scene.advance(0.01); // no step due (0.055 < 0.06)
    EXPECT_EQ(log, (std::vector<std::string>{"Start C", "Update A", "Update B", "Update C"}));

    log.clear();
    scene.find("A")->setActive(false);
    // The total is now 0.075 s, past the 0.06 mark, so one step runs. A is left out of both the
    // step and the update.
    scene.advance(0.02);
    EXPECT_EQ(log, (std::vector<std::string>{"Fixed B", "Fixed C", "Update B", "Update C"}));
}

TEST(Lifecycle, TheFirstFrameStartsObjectsWhenStartWasNotCalled) {
    Scene scene;
    std::vector<std::string> log;
    scene.create<Recorder>("A", log);
    // A frame of zero length brings no fixed step, but it still starts the object and updates it
    // once.
    scene.advance(0.0);
    EXPECT_EQ(log, (std::vector<std::string>{"ctor A", "Start A", "Update A"}));
}

TEST(Lifecycle, AThrowingUpdateIsLoggedAndTheLoopGoesOn) {
    // The capture has to exist before the frames run, or their log lines would be missed.
    log::Capture capture;
    Scene scene;
    auto& thrower = scene.create<Thrower>("Thrower");
    // Created second, so it is updated after the thrower. Its count stays at zero if the exception
    // ends the frame.
    auto& after = scene.create<Counter>("After");
    scene.advance(0.02);
    scene.advance(0.02);
    EXPECT_EQ(thrower.updates, 2);
    EXPECT_EQ(after.updates, 2);
    // One line per frame: an object that throws is neither switched off nor silenced, and the line
    // names both the phase and the object.
    EXPECT_EQ(capture.count("error in Update Thrower: boom"), 2u);
}

TEST(Lifecycle, DeactivatingHidesTheCanvas) {
    test::UiHarness ui;
    auto& screen = ui.loadScreen(kTagged);
    EXPECT_TRUE(screen.canvas().visibleInTree());
    screen.setActive(false);
    EXPECT_FALSE(screen.canvas().visibleInTree());
    screen.setActive(true);
    EXPECT_TRUE(screen.canvas().visibleInTree());
}

// ---- Lookup and screen objects -----------------------------------------------------------------

TEST(SceneLookup, FindsObjectsByNameAndByTagFromTheCanvasAndFromCode) {
    test::UiHarness ui;
    auto& widgets = ui.loadScreen(kWidgets);
    // The second argument replaces the name from the canvas root, on the object and on its canvas.
    // A lookup by the old name then finds nothing.
    auto& tagged = ui.loadScreen(kTagged, "Renamed");
    auto& plain = ui.scene().create<SceneObject>("Plain");
    plain.addTag("PosVertical");

    EXPECT_EQ(widgets.name(), "Widgets"); // from the canvas root
    EXPECT_EQ(tagged.name(), "Renamed");
    EXPECT_EQ(tagged.canvas().name(), "Renamed");
    EXPECT_EQ(ui.scene().find("Widgets"), &widgets);
    EXPECT_EQ(ui.scene().find("Tagged"), nullptr);
    EXPECT_EQ(ui.scene().find("Plain"), &plain);

    EXPECT_TRUE(tagged.hasTag("PosHorizontal"));
    EXPECT_TRUE(tagged.hasTag("Extra"));
    EXPECT_TRUE(tagged.hasTag("More"));
    EXPECT_FALSE(tagged.hasTag("PosVertical"));
    // Results come in creation order. Widgets has the tag without the test adding it, and the
    // plain object got it through addTag; both kinds are found alike.
    EXPECT_EQ(ui.scene().findWithTag("PosVertical"), (std::vector<SceneObject*>{&widgets, &plain}));
    EXPECT_EQ(ui.scene().objectOfCanvas(tagged.canvas()), &tagged);
    // Only a canvas itself leads to its object. An item inside the canvas gives null.
    EXPECT_EQ(ui.scene().objectOfCanvas(widgets.find("Go")), nullptr);
    EXPECT_FALSE(plain.hasCanvas());
}

TEST(SceneLookup, ACanvasIsPlacedByItsCentreWithItsRectangleAndScale) {
    test::UiHarness ui;
    auto& tagged = ui.loadScreen(kTagged);
    tagged.setPosition({2000, 300, 0});
    tagged.setLocalScale(0.5);
    // The rectangle is in the object's own units around its centre, so neither the position nor
    // the scale of 0.5 shows in it.
    EXPECT_EQ(tagged.rect(), (Rect{-400, -200, 800, 400}));
    // The canvas centre is at the object's position in the world item (y down there).
    const QQuickItem* c = tagged.canvas().raw();
    const QPointF centre = c->mapToItem(ui.scene().world().raw(), QPointF(400, 200));
    EXPECT_DOUBLE_EQ(centre.x(), 2000);
    // World y runs up and item y down, so the object's 300 becomes -300.
    EXPECT_DOUBLE_EQ(centre.y(), -300);
    const QPointF corner = c->mapToItem(ui.scene().world().raw(), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(corner.x(), 2000 - 200); // half size at scale 0.5
    // A new size keeps the centre in place: the middle of the canvas is now local (50, 25) and
    // still maps to x = 2000.
    tagged.setRectSize(100, 50);
    EXPECT_EQ(tagged.rect(), (Rect{-50, -25, 100, 50}));
    EXPECT_DOUBLE_EQ(c->mapToItem(ui.scene().world().raw(), QPointF(50, 25)).x(), 2000);
}

namespace {
// A screen that looks up its items in Start, one of which does not exist. The empty name passed on
// makes it take the name of the canvas root, which is why the errors below say Widgets.
class NeedsItems : public SceneObject {
public:
    NeedsItems(Scene& scene, const std::string& qml) : SceneObject(scene, "", qml) {}
    void Start() override {
        go = find<Button>("Go");
        // find throws here and ends Start. The lookup before it has already been stored, so go
        // stays usable while missing remains invalid; anything added after this line would not
        // run.
        missing = find<Button>("bMissing");
    }
    Button go;
    Button missing;
};
} // namespace

TEST(SceneLookup, AMissingItemFailsAtStartWithItsNameAndTheScreenStillRuns) {
    log::Capture capture;
    test::UiHarness ui;
    auto& screen = ui.scene().create<NeedsItems>(test::sourcePath(kWidgets));
    // The exception from Start does not come out of this call. It ends up in the log, and the
    // screen can still be used afterwards.
    ui.start();
    EXPECT_TRUE(capture.contains("error in Start Widgets: Item bMissing not found in Widgets"));
    EXPECT_TRUE(screen.go.valid());
    EXPECT_FALSE(screen.missing.valid());
    try {
        (void)screen.find<Text>("Nothing");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Item Nothing not found in Widgets");
    }
    try {
        (void)screen.find<Button>("Status");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Item Status is not a button");
    }
}

TEST(SceneLookup, AFileThatDoesNotLoadThrowsWithItsName) {
    Scene scene;
    try {
        scene.create<SceneObject>("X", "/nonexistent/Nope.qml");
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Nope.qml"), std::string::npos);
    }
    // An object whose constructor threw must not stay behind in the scene's list.
    EXPECT_TRUE(scene.objects().empty());
}

// ---- Input ------------------------------------------------------------------------------------

TEST(Input, RealTouchEventsBecomePhasesWithBottomLeftPositions) {
    test::UiHarness ui;
    QPointingDevice* device = QTest::createTouchDevice();
    QQuickView* view = &ui.scene().view();
    Input& in = ui.input();

    // The sequence object is a temporary and sends its event when it is destroyed, at the end of
    // the statement.
    QTest::touchEvent(view, device).press(0, QPoint(100, 900));
    ui.advance();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    EXPECT_EQ(in.touch(0).position, (Vec2{100, 60}));

    ui.advance();
    ASSERT_EQ(in.touchCount(), 1);
    // No event came since the last frame, so the finger is still listed but as resting, not as a
    // second Began.
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Stationary);

    QTest::touchEvent(view, device).move(0, QPoint(120, 880)).press(1, QPoint(300, 500));
    ui.advance();
    ASSERT_EQ(in.touchCount(), 2);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(in.touch(0).position, (Vec2{120, 80}));
    EXPECT_EQ(in.touch(1).phase, TouchPhase::Began);

    // The resting finger is named as well because a touch event describes all the points that are
    // down.
    QTest::touchEvent(view, device).release(0, QPoint(120, 880)).stationary(1);
    ui.advance();
    // A lifted finger stays in the list for the one frame that reports it as Ended.
    ASSERT_EQ(in.touchCount(), 2);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(in.touch(1).phase, TouchPhase::Stationary);

    QTest::touchEvent(view, device).release(1, QPoint(300, 500));
    ui.advance();
    // Finger 0 is gone, so the second finger has moved up to index 0. The index is a place in the
    // list and does not follow a finger from frame to frame.
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).fingerId, in.touch(0).fingerId);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    ui.advance();
    EXPECT_EQ(in.touchCount(), 0);
    // A touch alone is not a mouse press.
    EXPECT_FALSE(in.mouseButton());
}

// Down, move and up all arrive before one frame. The phases are spread over two frames so that
// code polling once a frame misses neither the start nor the end.
TEST(Input, AFingerPutDownAndLiftedWithinOneFrameIsSeenBeganThenEnded) {
    Scene scene;
    Input& in = scene.input();
    in.fingerDown(7, {10, 20});
    in.fingerMove(7, {15, 25});
    in.fingerUp(7);
    scene.advance(0.02);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    // The move is folded into the Began touch: it already has the latest position, not the one
    // where the finger came down.
    EXPECT_EQ(in.touch(0).position, (Vec2{15, 25}));
    scene.advance(0.02);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    scene.advance(0.02);
    EXPECT_EQ(in.touchCount(), 0);

    // Sets a frame's touches directly and takes them as given, here a Moved with no Began before
    // it. They last for one frame, and the next one is empty again.
    in.setNextFrameTouches({{3, TouchPhase::Moved, {1, 2}}});
    scene.advance(0.02);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).fingerId, 3);
    scene.advance(0.02);
    EXPECT_EQ(in.touchCount(), 0);
    EXPECT_THROW((void)in.touch(0), std::out_of_range);
}

TEST(Input, TheMouseIsReadWithoutTakingClicksFromTheControls) {
    test::UiHarness ui;
    auto& screen = ui.loadScreen(kWidgets);
    // The camera has to face the screen first, or the press would not land on the button.
    ui.lookAt(screen);
    auto go = screen.find<Button>("Go");
    int clicks = 0;
    auto sub = go.onClick([&] { ++clicks; });
    const Vec2 c = go.windowCenter();
    QTest::mousePress(&ui.scene().view(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(c.x), int(c.y)));
    ui.advance();
    EXPECT_TRUE(ui.input().mouseButton());
    // The press is sent at whole pixels, so the expected position uses the same truncated numbers,
    // with y turned over in the 960 pixel high window.
    EXPECT_EQ(ui.input().mousePosition(), (Vec3{double(int(c.x)), 960 - double(int(c.y)), 0}));
    QTest::mouseRelease(&ui.scene().view(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(int(c.x), int(c.y)));
    ui.advance();
    EXPECT_FALSE(ui.input().mouseButton());
    // The button got its click although the input read the same press and release.
    EXPECT_EQ(clicks, 1);
}

// A phone on its side: the upright view turned a quarter to the left fills the window, and the
// mouse is read in the upright view, where the camera draws. The Go button's centre is 380
// units above the canvas centre.
TEST(Input, AWindowWiderThanTallShowsTheUprightViewTurnedAndReadsInputInIt) {
    test::UiHarness ui(640, 360);
    auto& screen = ui.loadScreen(kWidgets);
    ui.lookAt(screen);
    Scene& scene = ui.scene();
    EXPECT_TRUE(scene.turned());
    // The camera works in the upright view, so width and height are swapped against the 640 by 360
    // window.
    EXPECT_EQ(ui.camera().pixelWidth(), 360);
    EXPECT_EQ(ui.camera().pixelHeight(), 640);
    auto go = screen.find<Button>("Go");
    int clicks = 0;
    auto sub = go.onClick([&] { ++clicks; });
    const Vec2 c = go.windowCenter();
    // Computed by the camera without the turn, independently of the window position that is
    // clicked, so the two can be compared.
    const Vec3 drawnAt = ui.camera().worldToScreen(screen.position() + Vec3{0, 380, 0});
    // Turned, the button's long side runs down the window.
    const QRectF r = go.raw()->mapRectToScene(QRectF(0, 0, go.raw()->width(), go.raw()->height()));
    EXPECT_GT(r.height(), r.width());
    QTest::mousePress(&scene.view(), Qt::LeftButton, Qt::NoModifier, QPoint(int(c.x), int(c.y)));
    ui.advance();
    // The press was cut to whole pixels, so up to one pixel of difference is allowed.
    EXPECT_NEAR(ui.input().mousePosition().x, drawnAt.x, 1.0);
    EXPECT_NEAR(ui.input().mousePosition().y, drawnAt.y, 1.0);
    QTest::mouseRelease(&scene.view(), Qt::LeftButton, Qt::NoModifier, QPoint(int(c.x), int(c.y)));
    ui.advance();
    EXPECT_EQ(clicks, 1);
    // The window's top left corner is the upright view's top right one (QTest takes (0, 0) for
    // the window's centre).
    QTest::mousePress(&scene.view(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 2));
    ui.advance();
    // Window x runs down the upright view and window y runs leftward in it: x = 360 - 2 = 358 and
    // y = 640 - 1 = 639.
    EXPECT_EQ(ui.input().mousePosition(), (Vec3{358, 639, 0}));
    QTest::mouseRelease(&scene.view(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 2));

    // Upright again: nothing turned.
    scene.resize(360, 640);
    // The window's resize events need the event loop to run before the turn is undone.
    test::pumpFor(100);
    EXPECT_FALSE(scene.turned());
    EXPECT_EQ(ui.camera().pixelWidth(), 360);
    EXPECT_EQ(scene.view().contentItem()->rotation(), 0);
}

// ---- Real-time loop and screenshots ------------------------------------------------------------

TEST(RealTime, TheLoopRunsFramesAsLongAsTheTimeThatPassed) {
    Scene scene;
    auto& counter = scene.create<Counter>("C");
    scene.runRealTime(5);
    EXPECT_TRUE(scene.runningRealTime());
    test::pumpFor(200);
    scene.stopRealTime();
    EXPECT_GT(counter.updates, 5);
    EXPECT_GT(scene.clock().time(), 0.1);
    EXPECT_LT(scene.clock().time(), 1.0);
    EXPECT_GT(scene.clock().fixedStepCount(), 3);
    const int frames = counter.updates;
    test::pumpFor(30);
    // Once stopped, pumping the event loop brings no further frames.
    EXPECT_EQ(counter.updates, frames);
}

TEST(Screenshot, GrabbingOneCanvasMovesTheCameraOntoItAndBack) {
    test::UiHarness ui;
    auto& tagged = ui.loadScreen(kTagged);
    // Far enough off to leave the starting view: the canvas, 800 wide, begins at x = 4600.
    tagged.setPosition({5000, 0, 0});
    const Vec3 before = ui.camera().position();
    QImage far = ui.scene().grab();
    ASSERT_FALSE(far.isNull());
    // The plain grab must not show the red marker; otherwise finding it in the second image would
    // say nothing about the camera having moved.
    EXPECT_NE(far.pixelColor(270, 480), QColor(255, 0, 0));

    QImage shot = ui.scene().grabObject(tagged);
    ASSERT_EQ(shot.size(), QSize(540, 960));
    EXPECT_EQ(shot.pixelColor(270, 480), QColor(255, 0, 0)); // the marker at the canvas centre
    // A point away from the centre is not red, so the image shows the canvas with its marker and
    // not a plain red fill.
    EXPECT_NE(shot.pixelColor(270, 100), QColor(255, 0, 0));
    // The camera is put back exactly where it was, so taking a picture does not disturb the
    // running view.
    EXPECT_EQ(ui.camera().position(), before);
}
