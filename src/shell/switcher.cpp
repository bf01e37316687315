/*
 * Steers the camera and runs the startup states. FocusOn notes the target screen and its
 * orientation tags; after that FixedUpdate moves and zooms the camera a fraction of the way per
 * step until the screen fits, while Update applies drags and pinches. A lock stops the gestures
 * but not the fitting. SetState hands replaced states to a list that Update empties on the next
 * frame.
 */
#include "shell/switcher.hpp"

#include "data/datastorage.hpp"

#include <cmath>
#include <stdexcept>

namespace fb {

Switcher* Switcher::instance_ = nullptr;

Switcher::Switcher(Scene& scene) : SceneObject(scene, "Switcher") {
    instance_ = this;
}

Switcher::~Switcher() {
    if (pCurrentState)
        pCurrentState->End();
    // A later switcher may have taken over the registration, which must then stay.
    if (instance_ == this)
        instance_ = nullptr;
}

Switcher& Switcher::GetInstance() {
    if (!instance_)
        throw std::logic_error("SWitcher not initized yet");
    return *instance_;
}

bool Switcher::HasInstance() {
    return instance_ != nullptr;
}

void Switcher::Start() {
    dst = &DataStorage::GetInstance();
    ThisCam = &scene().camera();
    // Enters the first state, which moves straight on to the next, so dst and ThisCam are set
    // before it.
    SetState<StateInit>();
}

SceneObject* Switcher::screenNamed(const std::string& name) const {
    for (auto* s : Screens) {
        if (s && s->name() == name)
            return s;
    }
    return BuildScreen ? BuildScreen(name) : nullptr;
}

void Switcher::FocusOn(const std::string& name) {
    SceneObject* s = screenNamed(name);
    if (!s)
        throw NotFoundError("Screen " + name + " not found");
    FocusOn(*s);
}

void Switcher::FocusOn(const Item& canvas) {
    SceneObject* s = scene().objectOfCanvas(canvas);
    if (!s)
        throw NotFoundError("Screen " + canvas.name() + " not found");
    FocusOn(*s);
}

void Switcher::FocusOn(SceneObject& object) {
    ViewCamera& cam = ThisCam ? *ThisCam : scene().camera();
    cam.moveTo(object.position().xy());
    bAutoZoom = true;
    FocusedNow = &object;
    bHorizontal = object.hasTag("PosHorizontal");
    bVertical = object.hasTag("PosVertical");
    bFirstMove = true;
    // Set last, so that handlers find FocusedNow and the flags already on the new screen.
    focus_.set(&object);
}

Subscription Switcher::onFocusChanged(std::function<void(SceneObject*)> handler) {
    // subscribe calls the handler with the current value at once; that first call is swallowed.
    // The flag is shared so that copies of the handler agree on it.
    auto first = std::make_shared<bool>(true);
    return focus_.subscribe([first, handler = std::move(handler)](SceneObject* const& s) {
        if (*first) {
            *first = false;
            return;
        }
        handler(s);
    });
}

void Switcher::SetLocked(bool n, double timeout) {
    bLocked = n;
    const bool endless = n && timeout == 0;
    if (lockedWithoutEnd.get() != endless)
        lockedWithoutEnd.set(endless);
    if (n) {
        // 0 stands for no deadline; otherwise Update ends the lock once physics time has passed
        // this value.
        fLockTimeout = timeout == 0 ? 0 : scene().clock().fixedTime() + timeout;
    } else {
        // A drag held across the unlock would make the view jump: the grace ignores it until the
        // button is released or a new touch begins.
        vMouseLastPos = scene().input().mousePosition();
        bUnlockGrace = true;
        fLockTimeout = 0;
    }
}

void Switcher::LockWhileDragging(double timeout) {
    const Input& in = scene().input();
    if (in.touchCount() > 0 || in.mouseButton())
        SetLocked(true, timeout);
}

void Switcher::Update() {
    retired_.clear();
    ViewCamera& cam = scene().camera();
    Input& in = scene().input();
    if (bLocked) {
        if (fLockTimeout != 0 && scene().clock().fixedTime() > fLockTimeout)
            SetLocked(false, 0);
        return;
    }

    if (in.touchCount() == 1) {
        const Touch& t = in.touch(0);
        if (t.phase == TouchPhase::Began) {
            vTouchStart = t.position;
            bUnlockGrace = false;
        } else if (t.phase == TouchPhase::Moved && !bUnlockGrace) {
            cam.moveBy(vTouchStart - t.position);
            vTouchStart = t.position;
        }
    }
    if (in.touchCount() >= 2) {
        const Touch& t0 = in.touch(0);
        const Touch& t1 = in.touch(1);
        const double d = (t0.position - t1.position).length();
        if (t1.phase == TouchPhase::Began) {
            bUnlockGrace = false;
            fZoomStart = d;
        } else if (t1.phase == TouchPhase::Moved && !bUnlockGrace && fZoomStart != 0) {
            // Uses the relative change of the distance: from 200 to 220 with Acceleration 1 the
            // size falls by 0.1, which zooms in.
            cam.setOrthographicSize(cam.orthographicSize() -
                                    (d - fZoomStart) * Acceleration / fZoomStart);
            fZoomStart = d;
        }
    }

    // The mouse rules stand aside while fingers are down: a touch must not look like a released
    // mouse, which would end the grace of a finger held across an unlock.
    if (in.touchCount() > 0)
        return;
    const Vec3 mouse = in.mousePosition();
    if (!in.mouseButton()) {
        bUnlockGrace = false;
        bMousePressed = false;
    } else if (!bUnlockGrace) {
        if (bMousePressed) {
            cam.moveBy((vMouseLastPos - mouse).xy());
            vMouseLastPos = mouse;
        } else {
            // The first frame of a press just records the position, so the view does not jump.
            vMouseLastPos = mouse;
            bMousePressed = true;
        }
    }
}

void Switcher::FixedUpdate() {
    if (!bAutoZoom || !FocusedNow)
        return;
    ViewCamera& cam = scene().camera();
    const double depth = FocusedNow->position().z - cam.position().z;
    const Vec3 lowerLeft = cam.screenToWorld(Vec3{0, 0, depth});
    const double screenLeft = lowerLeft.x;
    const double screenBottom = lowerLeft.y;
    const double screenRight = cam.screenToWorld(Vec3{cam.pixelWidth(), 0, depth}).x;
    const double screenTop = cam.screenToWorld(Vec3{0, cam.pixelHeight(), depth}).y;

    const Rect r = FocusedNow->rect();
    const double s = FocusedNow->localScale();
    const Vec3 p = FocusedNow->position();
    const double L = p.x + r.xMin() * s;
    const double R = p.x + r.xMax() * s;
    const double B = p.y + r.yMin() * s;
    const double T = p.y + r.yMax() * s;

    // Mind the signs: dxLeft and dxRight are positive where the focused screen sticks out of the
    // view, dyTop and dyBottom where the view shows free room beyond it.
    const double dxLeft = screenLeft - L;
    const double dxRight = R - screenRight;
    const double dyTop = screenTop - T;
    const double dyBottom = B - screenBottom;
    const double k = fAutoZoomSpeed;

    // A positive M zooms out. A vertical screen whose top lies 10 above the view gives M = 10 and,
    // at speed 0.2, a size larger by 2. Within 1 unit the zoom is left alone, so the fit can come
    // to rest.
    double M = 0;
    if (bVertical)
        M = -dyTop;
    else if (bHorizontal)
        M = dxLeft;
    if (std::abs(M) > 1)
        cam.setOrthographicSize(cam.orthographicSize() + M * k);

    double x = cam.position().x;
    double y = cam.position().y;
    if (bHorizontal && std::abs(dxLeft - dxRight) > 1)
        x -= (dxLeft - dxRight) * k;
    if (bVertical && std::abs(dyTop - dyBottom) > 1)
        y -= (dyTop - dyBottom) * k;

    if (bHorizontal) {
        if (dyTop > 0)
            y -= dyTop * k;
        if (dyBottom > 0)
            y += dyBottom * k;
        // After a focus change a tall screen is first brought to its top; once there with the zoom
        // settled, the flag falls and the player's own scrolling is kept.
        if (bFirstMove) {
            if (dyTop < 0)
                y -= dyTop * k;
            else if (std::abs(M) < 1)
                bFirstMove = false;
        }
    }
    if (bVertical) {
        if (dxLeft > 0)
            x -= dxLeft * k;
        if (dxRight > 0)
            x += dxRight * k;
        // A view a little wider than the screen (the zoom stops within its dead band) closes
        // the gap on the right: the camera moves left, towards the screen's right edge. Moving
        // it the other way would widen the gap on every step and carry the view off sideways.
        if (bFirstMove) {
            if (dxRight < 0)
                x += dxRight * k;
            else
                bFirstMove = false;
        }
    }
    // The edges were measured before the zoom above, so the next step corrects what it shifted.
    cam.moveTo(Vec2{x, y});
}

} // namespace fb
