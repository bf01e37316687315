/*
 * Runs the moving parts of the hacking game. HackingPlane sets copies of a template around a
 * circle as sensor bodies, HackPlaneRotatate turns a layer a step per fixed update, and HackCursor
 * steers its own body toward the touch or mouse point while the master reports a running game.
 * Touching a tagged body tells the master that the attempt failed or succeeded.
 * HackCursor::Start() creates the body and picks the camera, and FixedUpdate() does nothing until
 * that body is valid.
 */
#include "hacking/hackgame.hpp"

#include "hacking/hacking.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace fb {

// ---- HackingPlane -----------------------------------------------------------------------------

HackingPlane::HackingPlane(Scene& scene, std::string name, Item layerItem, Item templ)
    : SceneObject(scene, std::move(name)), layer(std::move(layerItem)), objTempl(std::move(templ)) {
    elemBody.kind = BodyKind::Kinematic;
    elemBody.sensor = true;
}

void HackingPlane::Start() {
    objTempl.hide();
}

void HackingPlane::Clean() {
    for (Item& e : elems) {
        if (e.valid())
            e.destroy();
    }
    elems.clear();
}

void HackingPlane::Generate(int count) {
    // Old copies go first, so repeated calls do not pile up; a count of 0 or less just empties the
    // plane.
    Clean();
    // The template's x is the radius and its rotation the angle at theta 0; its y is not used.
    // With x 100 and theta pi/2 a copy lands at (0, 100), turned 90 degrees further than the
    // template.
    const double r = objTempl.anchoredPosition().x;
    const double a0 = objTempl.rotation();
    // A closed range: 2 pi itself may come up, as 0 may.
    const float full = 6.2831855f;
    // The distribution leaves out its upper bound, so the bound passed is the next float above
    // full.
    std::uniform_real_distribution<float> angle(
        0.0f, std::nextafter(full, std::numeric_limits<float>::max()));
    PhysicsWorld& physics = PhysicsWorld::of(scene());
    for (int i = 0; i < count; ++i) {
        Item copy = objTempl.cloneUnder(layer);
        const double theta = static_cast<double>(angle(systemServices().random()));
        copy.setAnchoredPosition({r * std::cos(theta), r * std::sin(theta)});
        copy.setRotation(a0 + theta * 180.0 / std::numbers::pi);
        copy.show();
        copy.setName("E" + std::to_string(i));
        physics.addBody(copy, elemBody);
        elems.push_back(copy);
    }
}

// ---- HackPlaneRotatate ------------------------------------------------------------------------

HackPlaneRotatate::HackPlaneRotatate(Scene& scene, std::string name, Item layerItem, float speed)
    : SceneObject(scene, std::move(name)), layer(std::move(layerItem)), RotateSpeed(speed) {}

void HackPlaneRotatate::FixedUpdate() {
    if (!Rotate)
        return;
    // RotateSpeed is an angle per fixed update, not per second: at 2, ten updates add 20. Clearing
    // Rotate pauses the layer, and setting it again goes on from the same angle.
    RotationNow += RotateSpeed;
    layer.setRotation(static_cast<double>(RotationNow));
}

// ---- HackCursor -------------------------------------------------------------------------------

HackCursor::HackCursor(Scene& scene, std::string name, Item cursorItem, Hacking& m)
    : SceneObject(scene, std::move(name)), cursor(std::move(cursorItem)), master(&m) {}

void HackCursor::Start() {
    pSwitcher = &Switcher::GetInstance();
    cam = pSwitcher->ThisCam ? pSwitcher->ThisCam : &scene().camera();
    BodyDef d;
    d.kind = BodyKind::Dynamic;
    d.shape = BodyShape::Circle;
    d.fixedRotation = true;
    d.gravityScale = 0;
    rb = PhysicsWorld::of(scene()).addBody(cursor, d);
    // Read once, so ResetCursor() returns the cursor to where it stood when Start() ran.
    const Vec2 p = cursor.anchoredPosition();
    startpos = {p.x, p.y, 0};
    contact_ = rb.onBeginContact([this](const Body& other) { OnContact(other); });
}

void HackCursor::ResetCursor() {
    cursor.setAnchoredPosition(startpos.xy());
}

double HackCursor::SteeringOffset(double dpi) {
    // A quarter of an inch in pixels, but at least 20: 160 dpi gives 40, while 72 dpi would give
    // 18 and is raised to 20.
    return std::max(dpi * 0.25, 20.0);
}

bool HackCursor::WantsFrames() const {
    return master && master->GetHacking();
}

void HackCursor::FixedUpdate() {
    if (!rb.valid())
        return;
    const Input& in = scene().input();
    bool held = false;
    Vec2 screen;
    // The first touch takes precedence; the mouse counts only when there is no touch or that touch
    // has ended or been cancelled.
    if (in.touchCount() > 0 && in.touch(0).phase != TouchPhase::Ended &&
        in.touch(0).phase != TouchPhase::Canceled) {
        held = true;
        screen = in.touch(0).position;
    } else if (in.mouseButton()) {
        held = true;
        screen = in.mousePosition().xy();
    }
    if (!master->GetHacking() || !held) {
        // The body has no gravity and keeps its last velocity, so without this it would drift on
        // after release or after the game ends.
        rb.setVelocity({0, 0});
        if (steerMark.valid())
            steerMark.hide();
        return;
    }
    const double offset = SteeringOffset(systemServices().dotsPerInch());
    const Vec3 world = cam->screenToWorld(Vec3{screen.x, screen.y + offset, 0});
    // The steering point in the frame the cursor's own position is in.
    const Vec2 target = anchoredForWorld(scene(), cursor, world.xy());
    if (steerMark.valid()) {
        steerMark.setAnchoredPosition(target);
        steerMark.show();
    }
    MoveTo(target);
}

void HackCursor::MoveTo(Vec2 target) {
    const Vec2 here = cursor.anchoredPosition();
    const Vec2 d = target - here;
    const double len = d.length();
    // At the point itself there is no direction to head in, whatever the dead zone.
    if (len < static_cast<double>(size) || len == 0) {
        rb.setVelocity({0, 0});
        return;
    }
    // Dividing by the length makes the speed the same at any distance: for d (3, 4) and speed 10
    // the velocity is (6, 8). The return above keeps len from being 0 here.
    rb.setVelocity(d * (static_cast<double>(speed) / len));
}

void HackCursor::OnContact(const Body& other) {
    // The barrier tag is tested first, so a body with both tags counts as a failure; bodies with
    // neither tag are ignored.
    if (other.hasTag("HackBarriers"))
        master->HackingFailed();
    else if (other.hasTag("HackTarget"))
        master->HackingSucceed();
}

} // namespace fb
