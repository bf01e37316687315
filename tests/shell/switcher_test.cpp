// The switcher: focus, the per-step fitting, drags, pinches and locks.

#include "shell_fixture.hpp"

#include <cmath>

using namespace fb;
using namespace fb::test;

namespace {

// Checks on the manual clock how the switcher focuses screens, fits the camera to them, follows
// fingers and obeys locks. The fitting tests put the camera off target, advance the scene and
// measure the gaps between the screen's edges and the view's. The gesture tests advance between a
// press and the move after it, so that the switcher sees them in separate steps and has an earlier
// position to compare with.
class SwitcherTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The startup focuses "CharMenu" (no saved login); untagged, so it leaves the zoom alone.
        charMenu = &screen("CharMenu", {0, 0, 0});
        // The helper `screen` takes no canvas space, so the overlay is created and registered by
        // hand.
        overlay = &ui->scene().create<SceneObject>(
            "MenuProgress", sourcePath("tests/shell/qml/Screen.qml"), CanvasSpace::Overlay);
        sw->Screens.push_back(overlay);
        sw->Acceleration = 1;
        sw->fAutoZoomSpeed = 0.2;
    }

    // Distances in world units, with opposite signs for the two directions. A positive left or
    // right means the screen sticks out past the view; a positive top or bottom means the view
    // shows empty space beyond the screen.
    struct Gaps {
        double left, right, top, bottom;
    };
    Gaps gaps(const SceneObject& s) {
        ViewCamera& c = ui->camera();
        const Vec3 ll = c.screenToWorld(Vec2{0, 0});
        const Vec3 ur = c.screenToWorld(Vec2{c.pixelWidth(), c.pixelHeight()});
        const Rect r = s.rect();
        const Vec3 p = s.position();
        return {ll.x - (p.x + r.xMin()), (p.x + r.xMax()) - ur.x, ur.y - (p.y + r.yMax()),
                (p.y + r.yMin()) - ll.y};
    }

    SceneObject* charMenu = nullptr;
    SceneObject* overlay = nullptr;
};

TEST_F(SwitcherTest, FocusByNameAndUnknownName) {
    ui->start();
    EXPECT_EQ(sw->FocusedNow, charMenu);
    auto& other = screen("Inventory", {2000, 500, 0});
    sw->FocusOn("Inventory");
    EXPECT_EQ(sw->FocusedNow, &other);
    // Read without advancing the clock: FocusOn itself moves the camera, and only the fitting
    // takes further steps.
    EXPECT_EQ(ui->camera().position().xy(), (Vec2{2000, 500}));
    try {
        sw->FocusOn("MainMenu");
        // By default FAIL records the failure and returns rather than throwing, so the catch below
        // does not swallow it.
        FAIL() << "expected a not-found error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Screen MainMenu not found");
    }
    // The failed lookup must leave the earlier focus in place.
    EXPECT_EQ(sw->FocusedNow, &other);
}

TEST_F(SwitcherTest, FittingConvergesForBothTagsAndLeavesUntaggedZoomAlone) {
    ui->start();
    ViewCamera& cam = ui->camera();

    // Fit the width, then rise to the top edge.
    auto& horizontal = screen("Wide", {3000, 0, 0}, 540, 1400, "PosHorizontal");
    sw->FocusOn(horizontal);
    // Set after FocusOn, which moves the camera itself. At the view's aspect of 540 / 960, a half
    // height of 300 shows 337.5 units of a screen 540 wide, so the fit has to zoom out to about
    // 480.
    cam.setOrthographicSize(300);
    cam.moveTo({3100, -200});
    ui->advanceBy(6.0);
    auto g = gaps(horizontal);
    EXPECT_LE(std::abs(g.left), 1.0);
    EXPECT_LE(std::abs(g.left - g.right), 1.0);
    // The screen is 1400 high and the fitted view about 960, so only the top edge can line up; the
    // rest hangs out below.
    EXPECT_NEAR(g.top, 0.0, 1.0);
    EXPECT_FALSE(sw->bFirstMove);

    // Fit the height, centred across.
    auto& vertical = screen("Tall", {6000, 0, 0}, 1200, 960, "PosVertical");
    sw->FocusOn(vertical);
    // Shows 1400 units of height for a screen 960 high, so this time the fit has to zoom in.
    cam.setOrthographicSize(700);
    ui->advanceBy(6.0);
    g = gaps(vertical);
    EXPECT_LE(std::abs(g.top), 1.0);
    EXPECT_LE(std::abs(g.top - g.bottom), 1.0);
    EXPECT_NEAR(g.left, g.right, 1.0);
    // Fitted by height, the view is about 540 wide and the screen 1200, which leaves some 330
    // sticking out on each side.
    EXPECT_GT(g.left, 0.0);

    // Untagged: moved onto, zoom untouched.
    auto& plain = screen("Plain", {9000, 0, 0}, 300, 300);
    // Fitting the 300 x 300 screen by height or width would give about 150 or 267, so an unchanged
    // 777 shows that no fit ran.
    cam.setOrthographicSize(777);
    sw->FocusOn(plain);
    ui->advanceBy(2.0);
    EXPECT_DOUBLE_EQ(cam.orthographicSize(), 777);
    EXPECT_EQ(cam.position().xy(), (Vec2{9000, 0}));
}

TEST_F(SwitcherTest, ErrorsWithinTheDeadBandAreLeftAlone) {
    ui->start();
    ViewCamera& cam = ui->camera();
    auto& horizontal = screen("Wide", {3000, 0, 0}, 540, 960, "PosHorizontal");
    sw->FocusOn(horizontal);
    cam.setOrthographicSize(480.5); // 0.28 world units of width on each side
    // The view now spans 2730.02 to 3270.58 and the screen 2730 to 3270, giving gaps of 0.02 and
    // -0.58. Neither is zero, so the exact comparisons below would notice even a small correction.
    cam.moveTo({3000.3, 0});        // 0.6 apart left and right
    ui->advanceBy(1.0);
    EXPECT_DOUBLE_EQ(cam.orthographicSize(), 480.5);
    EXPECT_DOUBLE_EQ(cam.position().x, 3000.3);
}

// The app's screens: 540 x 960, grown taller on a longer phone, each fitted to the view's
// height from the zoom the app starts with (one world unit per pixel). Once fitted, the screen
// fills the view's width and stays where it is, frame after frame, at every phone size.
TEST_F(SwitcherTest, AFittedScreenStaysPutAtEveryPhoneSize) {
    ui->start();
    ViewCamera& cam = ui->camera();
    const std::pair<int, int> sizes[] = {{360, 640},   {540, 960},   {540, 1170},
                                         {1080, 1920}, {1080, 2340}, {720, 1600}};
    int n = 0;
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ui->scene().resize(w, h);
        ui->settle();
        ASSERT_EQ(cam.pixelWidth(), w);
        // Each size gets its own screen 600 units further along, so the 540 wide screens do not
        // overlap.
        auto& s = screen("Screen" + std::to_string(n), {600.0 * ++n, 0, 0}, 540, 960,
                         "PosVertical");
        s.setStretchToViewAspect(true);
        // The fit is approached from both sides: 360 x 640 starts at 320 and zooms out towards
        // 480, while 1080 x 1920 starts at 960 and zooms in to it.
        cam.setOrthographicSize(h / 2.0);
        sw->FocusOn(s);
        ui->advanceBy(2.0);
        // The zoom stops within its dead band of one unit of half height: up to twice the
        // view's aspect of width may stay over.
        const double band = 2.0 * w / h + 1e-6;
        const Gaps fitted = gaps(s);
        EXPECT_LE(std::abs(fitted.left), band);
        EXPECT_LE(std::abs(fitted.right), band);
        EXPECT_LE(std::abs(fitted.top), 1.0);
        // Measured in pixels, the edge gives away a late zoom as well as a sideways slide.
        const Vec3 leftEdge = cam.worldToScreen(s.position() + Vec3{s.rect().xMin(), 0, 0});
        ui->advanceBy(4.0);
        const Vec3 later = cam.worldToScreen(s.position() + Vec3{s.rect().xMin(), 0, 0});
        EXPECT_NEAR(later.x, leftEdge.x, 0.5) << "the view slid by itself";
        EXPECT_LE(std::abs(gaps(s).left), band);
    }
}

TEST_F(SwitcherTest, PinchAndDrag) {
    ui->start();
    ViewCamera& cam = ui->camera();
    const double size = cam.orthographicSize();
    Input& in = ui->input();
    in.fingerDown(0, {100, 400});
    in.fingerDown(1, {200, 400});
    ui->advance();
    in.fingerMove(1, {210, 400});
    ui->advance();
    // The fingers go from 100 to 110 pixels apart, and those 10 pixels take 0.1 off the half
    // height: spreading zooms in.
    EXPECT_NEAR(cam.orthographicSize(), size - 0.1, 1e-9);
    in.fingerUp(0);
    in.fingerUp(1);
    ui->advance();
    ui->advance();

    const Vec3 before = cam.position();
    in.fingerDown(0, {100, 100});
    ui->advance();
    in.fingerMove(0, {130, 80});
    ui->advance();
    // The camera moves against the finger, so the scene follows it: 30 right and 20 down on the
    // glass is 30 left and 20 up for the camera.
    EXPECT_NEAR(cam.position().x, before.x - 30, 1e-9);
    EXPECT_NEAR(cam.position().y, before.y + 20, 1e-9);
}

// The overlay stays in view through both kinds of lock; only the lock without end says so.
TEST_F(SwitcherTest, TimedAndUntimedLocks) {
    ui->start();
    ViewCamera& cam = ui->camera();
    Input& in = ui->input();
    sw->SetLocked(true, 3);
    EXPECT_TRUE(overlay->canvas().visible());
    EXPECT_FALSE(sw->lockedWithoutEnd.get());
    const double lockedAt = ui->scene().clock().fixedTime();
    in.fingerDown(0, {100, 100});
    ui->advance();
    in.fingerMove(0, {200, 100});
    const Vec3 held = cam.position();
    // Stops just short of the 3 seconds, with a moved finger that would have dragged an unlocked
    // view.
    ui->advanceBy(2.9);
    EXPECT_TRUE(sw->bLocked);
    EXPECT_EQ(cam.position(), held);
    // The lock runs on fixed time, so the loop watches that clock and goes slightly past the
    // deadline for the step that releases it.
    while (ui->scene().clock().fixedTime() <= lockedAt + 3.0 + 0.05)
        ui->advance();
    EXPECT_FALSE(sw->bLocked);
    EXPECT_TRUE(overlay->canvas().visible());
    in.fingerUp(0);
    ui->advance();
    ui->advance();

    // A timeout of 0 means no end, so 10 seconds later the lock must still hold.
    sw->SetLocked(true, 0);
    ui->advanceBy(10.0);
    EXPECT_TRUE(sw->bLocked);
    EXPECT_TRUE(sw->lockedWithoutEnd.get());
    EXPECT_TRUE(overlay->canvas().visible());
    sw->SetLocked(false, 0);
    EXPECT_FALSE(sw->bLocked);
    EXPECT_FALSE(sw->lockedWithoutEnd.get());
    EXPECT_TRUE(overlay->canvas().visible());
}

TEST_F(SwitcherTest, LockWhileDraggingLocksOnlyWithAFingerOrButtonDown) {
    ui->start();
    Input& in = ui->input();
    sw->LockWhileDragging(3);
    EXPECT_FALSE(sw->bLocked);
    in.fingerDown(0, {100, 100});
    // The press must be taken in by a step before LockWhileDragging can find a finger down.
    ui->advance();
    sw->LockWhileDragging(3);
    EXPECT_TRUE(sw->bLocked);
    EXPECT_DOUBLE_EQ(sw->fLockTimeout, ui->scene().clock().fixedTime() + 3);
    EXPECT_TRUE(overlay->canvas().visible());
}

TEST_F(SwitcherTest, AFingerHeldAcrossAnUnlockMovesNothingUntilPutDownAgain) {
    ui->start();
    ViewCamera& cam = ui->camera();
    Input& in = ui->input();
    sw->SetLocked(true, 0);
    in.fingerDown(0, {100, 100});
    ui->advance();
    // The finger went down during the lock, so its later moves must not count as a drag.
    sw->SetLocked(false, 0);
    const Vec3 start = cam.position();
    for (int i = 1; i <= 5; ++i) {
        in.fingerMove(0, {100.0 + 10 * i, 100});
        ui->advance();
    }
    EXPECT_EQ(cam.position(), start);
    in.fingerUp(0);
    ui->advance();
    ui->advance();
    // A fresh press starts a new drag: 100 to 140 moves the camera by -40.
    in.fingerDown(0, {100, 100});
    ui->advance();
    in.fingerMove(0, {140, 100});
    ui->advance();
    EXPECT_NEAR(cam.position().x, start.x - 40, 1e-9);
}

TEST_F(SwitcherTest, SingletonMessage) {
    // The switcher goes away with the ui, which leaves GetInstance nothing to return.
    ui.reset();
    try {
        Switcher::GetInstance();
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "SWitcher not initized yet");
    }
}

} // namespace
