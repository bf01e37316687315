/*
 * Runs a scene of objects in a Qt Quick window, with a camera-driven world layer and an overlay
 * above it. A timer tick measures the time passed, calls advance() to run the objects, then lets
 * scheduleNextFrame() choose full or idle rate for the next tick. Input, wake(), frame requests
 * and camera moves stamp lastActiveMs, which holds full rate for a moment. Window size changes
 * pass through orient(), which keeps the view upright and lays everything out again. Objects are
 * held as plain pointers, and entries removed during a pass become null until the outermost pass
 * ends.
 */
#include "platform/scene.hpp"

#include "common/handler_errors.hpp"
#include "platform/frames.hpp"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fb {
namespace {

// Camera changes smaller than this (world units) count as standing still: the fitting's last
// corrections shrink geometrically and need no frames of their own.
constexpr double kCameraRest = 1e-3;

} // namespace

struct Scene::Loop {
    QTimer timer;
    // One frame as soon as the event loop is free, when input wakes an idle loop.
    QTimer kick;
    // elapsed is restarted each frame and gives its duration; sinceStart keeps running and is the
    // clock that lastActiveMs is read against.
    QElapsedTimer elapsed;
    QElapsedTimer sinceStart;
    int fullIntervalMs = 16;
    // The loop was started and not stopped (it may be paused in the background).
    bool wanted = false;
    // Far enough in the past that a new loop does not count as recently active.
    qint64 lastActiveMs = -1000000;
};

Scene::Scene(int width, int height) : view_(std::make_unique<QQuickView>()) {
    view_->engine()->addImportPath(QStringLiteral("qrc:/fieldbook/qml"));
    view_->setColor(QColor(QStringLiteral("#0b0f12")));
    view_->resize(width, height);

    root_ = new QQuickItem(view_->contentItem());
    root_->setObjectName(QStringLiteral("root"));
    world_ = new QQuickItem(root_);
    world_->setObjectName(QStringLiteral("world"));
    // applyCamera() computes the position for scaling about the top left; the default centre
    // origin would shift the world with every zoom.
    world_->setTransformOrigin(QQuickItem::TopLeft);
    overlay_ = new QQuickItem(root_);
    overlay_->setObjectName(QStringLiteral("overlay"));
    overlay_->setZ(1);

    input_.attach(view_.get());
    camera_.setChangedCallback([this] { applyCamera(); });
    // The window sizes its content item to itself; orient() turns it back upright when the
    // window is wider than tall, and the popups' layer, which follows the content item, with it.
    QQuickItem* content = view_->contentItem();
    // root_ is the context of these connections, so they end when the view deletes it.
    QObject::connect(view_.get(), &QWindow::widthChanged, root_, [this] { orient(); });
    QObject::connect(view_.get(), &QWindow::heightChanged, root_, [this] { orient(); });
    QObject::connect(content, &QQuickItem::widthChanged, root_, [this] { orient(); });
    QObject::connect(content, &QQuickItem::heightChanged, root_, [this] { orient(); });
    // Runs before loop_ exists, which is why orient() checks loop_ before waking it.
    orient();
    camera_.setOrthographicSize(viewHeight() / 2.0);

    loop_ = std::make_unique<Loop>();
    loop_->sinceStart.start();
    // Timer and kick share this function and one elapsed clock, so a kick between two ticks splits
    // the time instead of counting it twice. Restarting before advance() makes the time spent in
    // the objects part of the next frame.
    auto frame = [this] {
        const double dt = static_cast<double>(loop_->elapsed.nsecsElapsed()) / 1e9;
        loop_->elapsed.restart();
        advance(dt);
        scheduleNextFrame();
    };
    QObject::connect(&loop_->timer, &QTimer::timeout, frame);
    loop_->kick.setSingleShot(true);
    loop_->kick.setInterval(0);
    QObject::connect(&loop_->kick, &QTimer::timeout, frame);
    input_.setActivityCallback([this] { onInputActivity(); });
    frameWaker_ = addFrameWaker([this] { wake(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(
            app, &QGuiApplication::applicationStateChanged, root_, [this](Qt::ApplicationState st) {
                // Inactive is still on screen (a dialog of the system over it).
                setForeground(st != Qt::ApplicationHidden && st != Qt::ApplicationSuspended);
            });
    }
}

// The order matters. Ending liveness_ turns later releases of frame requests into no-ops, and the
// waker and activity callback go before loop_, which both would use.
Scene::~Scene() {
    liveness_.end();
    frameWaker_.dispose();
    input_.setActivityCallback({});
    loop_.reset();
    // Owned objects go newest first, while the view and the object list still exist.
    while (!owned_.empty())
        owned_.pop_back();
    // Objects still listed here are owned elsewhere and outlive the scene; clearing scene_ keeps
    // them from reaching back into it.
    for (SceneObject* obj : objects_)
        if (obj)
            obj->scene_ = nullptr;
    objects_.clear();
    // The callback moves world_, which dies with the view.
    camera_.setChangedCallback({});
    input_.attach(nullptr);
    view_.reset();
}

QQmlEngine& Scene::engine() {
    return *view_->engine();
}
Item Scene::world() const {
    return Item(world_);
}

// May run during a pass. Appending can reallocate the list, so the passes walk by index rather
// than by iterator. An object must be added only once, or it would update twice per frame.
void Scene::add(SceneObject* obj) {
    objects_.push_back(obj);
}

void Scene::remove(SceneObject* obj) {
    auto it = std::find(objects_.begin(), objects_.end(), obj);
    if (it == objects_.end())
        return;
    // Erasing during a pass would skip an object: with entry 2 erased while i is 2, the old entry
    // 3 moves to 2 and the loop goes on to 3.
    if (iterating_ > 0)
        *it = nullptr; // compacted when the loop over the objects ends
    else
        objects_.erase(it);
}

// A copy without the null entries, so the caller may add or remove objects while walking it.
std::vector<SceneObject*> Scene::objects() const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : objects_)
        if (o)
            out.push_back(o);
    return out;
}

SceneObject* Scene::find(const std::string& name) const {
    for (SceneObject* o : objects_)
        if (o && o->name() == name)
            return o;
    return nullptr;
}

std::vector<SceneObject*> Scene::findWithTag(const std::string& tag) const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : objects_)
        if (o && o->hasTag(tag))
            out.push_back(o);
    return out;
}

SceneObject* Scene::objectOfCanvas(const Item& canvas) const {
    // Objects without a canvas hold a null item, which an invalid canvas could otherwise match.
    if (!canvas.valid())
        return nullptr;
    for (SceneObject* o : objects_)
        if (o && o->canvas_.raw() == canvas.raw())
            return o;
    return nullptr;
}

// Starts each active object once; an inactive one is passed over and starts in a later pass, after
// it has become active.
void Scene::runStarts() {
    ++iterating_;
    // By index: objects made by a Start are appended and start in the same pass.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        SceneObject* o = objects_[i];
        if (!o || o->started_ || !o->active_)
            continue;
        // Set before the call, so a Start that throws or advances the scene itself is not run a
        // second time.
        o->started_ = true;
        runGuarded(("Start " + o->name()).c_str(), [o] { o->Start(); });
    }
    --iterating_;
    // Only the outermost pass compacts, because enclosing passes still hold indexes into the list.
    if (iterating_ == 0)
        objects_.erase(std::remove(objects_.begin(), objects_.end(), nullptr), objects_.end());
}

void Scene::start() {
    runStarts();
}

// One frame: input, clock, pending Starts, the fixed steps, then Update. Starts come first so that
// an object never updates before its Start.
void Scene::advance(double seconds) {
    const Vec3 camBefore = camera_.position();
    const double sizeBefore = camera_.orthographicSize();
    // Its destructor compares the camera after the objects have run, on every way out of the
    // function. The comparison covers one frame only, so a drift of less than 0.001 per frame
    // never keeps the loop at full rate.
    struct CameraWatch {
        Scene& s;
        Vec3 pos;
        double size;
        ~CameraWatch() {
            const Vec3 p = s.camera_.position();
            if (std::abs(p.x - pos.x) > kCameraRest || std::abs(p.y - pos.y) > kCameraRest ||
                std::abs(s.camera_.orthographicSize() - size) > kCameraRest)
                s.loop_->lastActiveMs = s.loop_->sinceStart.elapsed();
        }
    } watch{*this, camBefore, sizeBefore};
    input_.beginFrame();
    const int steps = clock_.beginFrame(seconds);
    runStarts();
    ++iterating_;
    for (int s = 0; s < steps; ++s) {
        clock_.beginFixedStep();
        // The size is read again each time, but an object added here has not started yet and is
        // skipped until the next frame's runStarts().
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            SceneObject* o = objects_[i];
            if (o && o->active_ && o->started_)
                runGuarded(("FixedUpdate " + o->name()).c_str(), [o] { o->FixedUpdate(); });
        }
    }
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        SceneObject* o = objects_[i];
        if (o && o->active_ && o->started_)
            runGuarded(("Update " + o->name()).c_str(), [o] { o->Update(); });
    }
    --iterating_;
    if (iterating_ == 0)
        objects_.erase(std::remove(objects_.begin(), objects_.end(), nullptr), objects_.end());
}

void Scene::advanceBy(double total, double frameSeconds) {
    // Written as a negation so that NaN is refused too.
    if (!(frameSeconds > 0))
        throw std::invalid_argument("frame duration must be positive");
    double left = total;
    // The tolerance absorbs rounding: 1.0 in steps of 0.1 leaves about 1.4e-16 after ten frames,
    // which would otherwise run an eleventh. A total of 1.0 with 0.4 frames runs 0.4, 0.4 and 0.2.
    while (left > 1e-12) {
        const double dt = std::min(frameSeconds, left);
        advance(dt);
        left -= dt;
    }
}

// In the background only the wish is recorded, and setForeground() starts the timer later.
// Starting elapsed here keeps earlier time out of the first frame.
void Scene::runRealTime(int intervalMs) {
    loop_->fullIntervalMs = std::max(intervalMs, 1);
    loop_->wanted = true;
    loop_->lastActiveMs = loop_->sinceStart.elapsed();
    loop_->timer.setTimerType(Qt::PreciseTimer);
    loop_->timer.setInterval(loop_->fullIntervalMs);
    loop_->elapsed.start();
    if (foreground())
        loop_->timer.start();
}

void Scene::stopRealTime() {
    // Also stops a loop from inside a frame: scheduleNextFrame() runs after advance() and would
    // restart the timer if this were still set.
    loop_->wanted = false;
    loop_->timer.stop();
    loop_->kick.stop();
}
bool Scene::runningRealTime() const {
    return loop_->timer.isActive();
}

bool Scene::framesWanted() const {
    if (frameRequests_ > 0)
        return true;
    for (SceneObject* o : objects_) {
        if (!o || !o->active_ || !o->started_)
            continue;
        // A canvas out of sight cannot hold the loop at full rate; objects with no canvas are
        // asked regardless.
        if (o->hasCanvas() && !inView(*o))
            continue;
        if (o->WantsFrames())
            return true;
    }
    return false;
}

// Overlap of two centred rectangles in world units. A 400 pixel wide view at 2 pixels per unit
// reaches 100 units from the camera; a canvas 50 wide at scale 1 adds 25, so it counts as in view
// at a distance of 124 but not at 125.
bool Scene::inView(const SceneObject& object) const {
    QQuickItem* c = object.canvas_.raw();
    if (!c)
        return false;
    if (!c->isVisible())
        return false;
    if (object.space_ == CanvasSpace::Overlay)
        return true;
    const double ppu = camera_.pixelsPerUnit();
    if (!(ppu > 0))
        return false;
    const Vec3 cam = camera_.position();
    const double viewHalfW = camera_.pixelWidth() / 2 / ppu;
    const double viewHalfH = camera_.pixelHeight() / 2 / ppu;
    const double halfW = c->width() * std::abs(object.scale_) / 2;
    const double halfH = c->height() * std::abs(object.scale_) / 2;
    const Vec3 p = object.position_;
    return std::abs(p.x - cam.x) < halfW + viewHalfW && std::abs(p.y - cam.y) < halfH + viewHalfH;
}

void Scene::scheduleNextFrame() {
    if (!loop_->wanted || !foreground())
        return;
    const bool held = input_.touchCount() > 0 || input_.mouseButton();
    // After input, a wake() or a camera move full rate lasts a moment, so a gesture's frames and
    // the fitting that follows it run smoothly.
    const bool recent = loop_->sinceStart.elapsed() - loop_->lastActiveMs < holdMs_;
    const bool full = !idleEnabled_ || held || recent || framesWanted();
    // Idle is never faster than full rate: with a full interval of 16, an idle setting of 8 still
    // gives 16.
    const int interval =
        full ? loop_->fullIntervalMs : std::max(idleIntervalMs_, loop_->fullIntervalMs);
    // Setting the interval of a running timer restarts it, so it is left alone when nothing
    // changes.
    if (loop_->timer.interval() != interval)
        loop_->timer.setInterval(interval);
    if (!loop_->timer.isActive())
        loop_->timer.start();
}

void Scene::onInputActivity() {
    loop_->lastActiveMs = loop_->sinceStart.elapsed();
    // At full rate the next tick is near enough and only the stamp is needed. The kick is for an
    // idle timer, whose next tick could be far off.
    if (loop_->wanted && foreground() && loop_->timer.interval() != loop_->fullIntervalMs) {
        // A frame right away, then full rate from there.
        loop_->timer.setInterval(loop_->fullIntervalMs);
        loop_->timer.start();
        loop_->kick.start();
    }
}

void Scene::wake() {
    onInputActivity();
}

Subscription Scene::requestFrames() {
    ++frameRequests_;
    onInputActivity();
    // The subscription may outlive the scene; the token stops it from touching the counter then.
    return Subscription([this, alive = liveness_.token()] {
        if (alive)
            --frameRequests_;
    });
}

bool Scene::idle() const {
    return loop_->timer.isActive() && loop_->timer.interval() != loop_->fullIntervalMs;
}

int Scene::loopIntervalMs() const {
    return loop_->timer.isActive() ? loop_->timer.interval() : 0;
}

void Scene::setIdleIntervalMs(int ms) {
    idleIntervalMs_ = std::max(ms, 1);
}

// Zero means no hold, since the time since the last activity is never below it.
void Scene::setWakeHoldMs(int ms) {
    holdMs_ = std::max(ms, 0);
}

void Scene::setIdleEnabled(bool on) {
    idleEnabled_ = on;
    if (!on)
        onInputActivity();
}

void Scene::setForeground(bool on) {
    if (foreground_.get() == on)
        return;
    if (!on) {
        loop_->timer.stop();
        loop_->kick.stop();
    } else if (loop_->wanted) {
        // The time spent away is not a frame: the clocks go on from here.
        loop_->elapsed.restart();
        loop_->lastActiveMs = loop_->sinceStart.elapsed();
        loop_->timer.setInterval(loop_->fullIntervalMs);
        loop_->timer.start();
    }
    // Set last, so handlers find the timers already stopped or running again.
    foreground_.set(on);
}

Subscription Scene::onForegroundChanged(std::function<void(bool)> handler) {
    // The current state is not reported: only changes are.
    auto first = std::make_shared<bool>(true);
    // The subscription reports the current value first, and that call is swallowed. The flag is
    // shared on the heap because the closure's own captures are const and copies of it must agree.
    return foreground_.subscribe([first, handler = std::move(handler)](const bool& v) {
        if (*first) {
            *first = false;
            return;
        }
        handler(v);
    });
}

// The smaller ratio wins so that the whole reference area fits: 1080 x 1920 in a 540 x 1200 view
// gives min(0.5, 0.625) = 0.5. A view with no size gives 1.
double Scene::overlayScale() const {
    const double w = view_ ? viewWidth() : referenceWidth_;
    const double h = view_ ? viewHeight() : referenceHeight_;
    const double k = std::min(w / referenceWidth_, h / referenceHeight_);
    return k > 0 ? k : 1.0;
}

void Scene::setReferenceSize(double width, double height) {
    if (!(width > 0) || !(height > 0))
        throw std::invalid_argument("reference size must be positive");
    referenceWidth_ = width;
    referenceHeight_ = height;
    layoutOverlays();
}

void Scene::show() {
    view_->show();
}
void Scene::resize(int width, int height) {
    view_->resize(width, height);
}

// Measured in the upright view: a turned 800 x 600 window has a view 600 wide and 800 high.
double Scene::viewWidth() const {
    return turned() ? view_->height() : view_->width();
}

double Scene::viewHeight() const {
    return turned() ? view_->width() : view_->height();
}

Subscription Scene::onTurnedChanged(std::function<void(bool)> handler) {
    auto first = std::make_shared<bool>(true);
    return turned_.subscribe([first, handler = std::move(handler)](const bool& v) {
        if (*first) {
            *first = false;
            return;
        }
        handler(v);
    });
}

void Scene::orient() {
    // Resizing the content item below fires the same signals that call this function.
    if (orienting_)
        return;
    orienting_ = true;
    const double ww = view_->width();
    const double wh = view_->height();
    const bool turned = ww > wh;
    const double vw = turned ? wh : ww;
    const double vh = turned ? ww : wh;
    // Turned a quarter to the left about its top left corner, then down by the window's
    // height: the upright view's top lies along the window's left edge.
    QQuickItem* content = view_->contentItem();
    // For an 800 x 600 window the content is 600 x 800 at (0, 600): its top left lands on the
    // window's bottom left, and its top right on the window's top left.
    content->setTransformOrigin(QQuickItem::TopLeft);
    content->setRotation(turned ? -90 : 0);
    content->setPosition(QPointF(0, turned ? wh : 0));
    content->setSize(QSizeF(vw, vh));
    input_.setTurned(turned);
    const bool changed = turned != turnedNow_;
    turnedNow_ = turned;
    root_->setSize(QSizeF(vw, vh));
    overlay_->setSize(root_->size());
    camera_.setPixelSize(vw, vh);
    layoutOverlays();
    stretchCanvases();
    orienting_ = false;
    // Told once everything has its new size.
    turned_.set(turned);
    // Only a turn wakes the loop; a plain resize does not.
    if (changed && loop_)
        wake();
}

// World y points up and item y down, hence the opposite signs. With a 400 x 800 view, scale 2 and
// the camera at (10, 20), world_ sits at (180, 440), which puts item point (10, -20) at the
// centre, (200, 400).
void Scene::applyCamera() {
    const double s = camera_.pixelsPerUnit();
    const Vec3 p = camera_.position();
    world_->setScale(s);
    world_->setX(camera_.pixelWidth() / 2 - p.x * s);
    world_->setY(camera_.pixelHeight() / 2 + p.y * s);
}

void Scene::stretchCanvases() {
    const double vw = viewWidth();
    const double vh = viewHeight();
    if (!(vw > 0) || !(vh > 0))
        return;
    for (SceneObject* o : objects_) {
        if (!o || !o->stretch_ || !o->canvas_.raw())
            continue;
        // The natural width stays and the height grows to the view's shape, never below the
        // natural one. A 100 x 150 canvas becomes 100 x 200 in a 400 x 800 view and stays 150 high
        // in a square one.
        const double h = std::max(o->naturalHeight_, o->naturalWidth_ * vh / vw);
        o->canvas_.raw()->setSize(QSizeF(o->naturalWidth_, h));
    }
}

void Scene::layoutOverlays() {
    for (SceneObject* o : objects_)
        if (o && o->space_ == CanvasSpace::Overlay)
            o->place();
}

QImage Scene::grab() {
    return view_->grabWindow();
}

// Frames a world object by borrowing the camera: centred on it, with its height filling the
// picture. The image keeps the window's shape, so neighbours can show at the sides. Other objects
// are grabbed with the camera as it is.
QImage Scene::grabObject(const SceneObject& object) {
    const Vec3 pos = camera_.position();
    const double size = camera_.orthographicSize();
    if (object.canvasSpace() == CanvasSpace::World && object.hasCanvas()) {
        camera_.moveTo(object.position().xy());
        camera_.setOrthographicSize(object.rect().height * object.localScale() / 2);
    }
    QImage image = grab();
    // Restores the full position saved above, including z, not just the x and y that moveTo()
    // takes.
    camera_.setPosition(pos);
    camera_.setOrthographicSize(size);
    return image;
}

} // namespace fb
