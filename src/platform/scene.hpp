#pragma once

// The scene: one QQuickView whose root holds one "world" item, and the objects that live in it.
//
// A screen object hosts a canvas, a QML item loaded from the screen's own QML file, placed in
// the world at the object's position (the canvas centre, world units, y up) with its rectangle
// (width and height in world units; taken from the canvas root's size unless set) and local
// scale. An overlay canvas instead fills the view and stays put when the camera moves. Plain
// objects have no canvas.
//
// Lifecycle, in the way of a game engine:
//   1. all objects are constructed (singletons register in their constructors);
//   2. Start() runs once for each active object, in creation order, before its first step;
//      an object created or activated later starts at the beginning of the next frame;
//   3. every frame: the input snapshot is taken, the clock advances, FixedUpdate() runs once per
//      fixed step that came due (0..n times), then Update() once.
// An inactive object gets no calls and its canvas is hidden. A call that throws is reported
// through fb::reportHandlerError ("error in Start <name>: ...") and the scene goes on.
//
// Frames on demand. The real-time loop runs at its full rate only while something needs
// frames, and otherwise slows to one frame every idleIntervalMs() (the clocks still advance,
// in longer frames), so an idle app lets the phone sleep. Frames are needed while:
//   - input arrived in the last moment, or a finger or the mouse button is down;
//   - the camera moved in the last frames (a fitting or a drag still settling);
//   - wake() was called in the last moment (for example on a network answer);
//   - a handle from requestFrames() is held;
//   - an active object that has no canvas, or whose canvas is in view, answers true from
//     WantsFrames(). The default answer is true, so a screen in view that says nothing runs
//     at full rate; a screen overrides it to say when it can rest, and returns true while it
//     runs a game clock, a timer, an animation or the camera.
// Input wakes the loop at once: the next frame follows within one full-rate interval.
//
// Background: when the application goes to the background (hidden or suspended) the loop
// stops and onForegroundChanged(false) is told, so screens release the camera and other
// devices; it comes back with onForegroundChanged(true).
//
// Overlay canvases are laid out for a reference view size (540 x 960 unless set) and scaled
// with one factor, min(view width / reference width, view height / reference height), the way
// the screens are fitted; their logical size is the view size divided by that factor, so they
// still reach every edge of the view.
//
// Upright only. The app is laid out for a phone held upright and keeps that layout when the
// phone is turned, as a phone app that locks its orientation does: a window wider than it is
// tall (a phone on its side) shows the upright view turned a quarter to the left, whole and at
// its upright size, with every tap and popup where it is drawn. The view's size (the camera's
// pixels, the overlays, input positions) is then the upright one.

#include "common/liveness.hpp"
#include "common/observable.hpp"
#include "common/subscription.hpp"
#include "platform/clock.hpp"
#include "platform/geometry.hpp"
#include "platform/input.hpp"
#include "platform/ui.hpp"
#include "platform/view_camera.hpp"

#include <memory>
#include <string>
#include <vector>

class QImage;
class QQmlEngine;
class QQuickItem;
class QQuickView;

namespace fb {

class Scene;

enum class CanvasSpace {
    World,   // placed in the world and seen through the camera
    Overlay, // fills the view, above the world
};

class SceneObject {
public:
    // A plain object without a canvas.
    SceneObject(Scene& scene, std::string name);
    // A screen object. qmlSource is a qrc:/ or file: URL or a file path. The object's name is
    // `name`, or the canvas root's objectName when `name` is empty; the canvas root is given
    // that name. Tags come from the canvas root's `tag` property (words separated by spaces, or
    // a list) and from addTag. A file that does not load throws with QML's errors.
    SceneObject(Scene& scene, std::string name, const std::string& qmlSource,
                CanvasSpace space = CanvasSpace::World);
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    // Whether this object needs full-rate frames now (see "Frames on demand" above). Asked
    // after every frame, only of active, started objects without a canvas or in view.
    virtual bool WantsFrames() const { return true; }

    const std::string& name() const { return name_; }
    const std::vector<std::string>& tags() const { return tags_; }
    bool hasTag(const std::string& tag) const;
    void addTag(const std::string& tag);

    bool active() const { return active_; }
    void setActive(bool on);
    bool started() const { return started_; }

    // Centre of the canvas in world units.
    Vec3 position() const { return position_; }
    void setPosition(Vec3 p);
    // The canvas rectangle in the object's own coordinates, centred (x = -width/2).
    Rect rect() const;
    void setRectSize(double width, double height);
    double localScale() const { return scale_; }
    void setLocalScale(double s);
    // A screen laid out for a portrait reference size grows taller on a view that is taller
    // than that size's aspect (a long phone), keeping its width, so that fitting it to the
    // view's height neither cuts its sides off nor leaves bands. Its layout then has more room
    // at the bottom. The size it has when this is turned on is its reference size.
    void setStretchToViewAspect(bool on);

    bool hasCanvas() const;
    CanvasSpace canvasSpace() const { return space_; }
    Item canvas() const;

    // The item of this name inside the canvas, as a typed handle; throws
    // "Item <name> not found in <screen>" when there is none.
    template <class T = Item> T find(const std::string& itemName) const {
        return T(requireItem(itemName));
    }
    // As find, but an empty handle when there is none.
    Item tryFind(const std::string& itemName) const;

    Scene& scene() const;

private:
    friend class Scene;
    QQuickItem* requireItem(const std::string& itemName) const;
    void place();

    Scene* scene_;
    std::string name_;
    std::vector<std::string> tags_;
    bool active_ = true;
    bool started_ = false;
    Vec3 position_;
    double scale_ = 1;
    bool stretch_ = false;
    double naturalWidth_ = 0;
    double naturalHeight_ = 0;
    CanvasSpace space_ = CanvasSpace::World;
    Item canvas_;
};

class Scene {
public:
    // Opens a view of the given size in logical pixels (not shown until show()).
    explicit Scene(int width = 540, int height = 960);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Clock& clock() { return clock_; }
    ViewCamera& camera() { return camera_; }
    Input& input() { return input_; }
    QQuickView& view() { return *view_; }
    QQmlEngine& engine();
    Item world() const;

    // Constructs an object owned by the scene: T(scene, args...).
    template <class T, class... Args> T& create(Args&&... args) {
        auto obj = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& ref = *obj;
        owned_.push_back(std::move(obj));
        return ref;
    }

    // Every live object in creation order.
    std::vector<SceneObject*> objects() const;
    // The first object of this name, or nullptr.
    SceneObject* find(const std::string& name) const;
    std::vector<SceneObject*> findWithTag(const std::string& tag) const;
    // The object whose canvas root is this item, or nullptr.
    SceneObject* objectOfCanvas(const Item& canvas) const;

    // Runs Start for active objects that have not started. The first frame does it as well.
    void start();
    // One frame of `seconds` real time: exactly the fixed steps that come due, then one Update.
    void advance(double seconds);
    // Frames of `seconds` each until `total` has passed (the last frame may be shorter).
    void advanceBy(double total, double frameSeconds);

    // The app's loop: a frame every intervalMs, each as long as the real time that passed.
    void runRealTime(int intervalMs = 16);
    void stopRealTime();
    bool runningRealTime() const;

    // Frames on demand (see the top of this file). While the returned handle lives, the loop
    // runs at full rate.
    [[nodiscard]] Subscription requestFrames();
    // Full-rate frames for a short while from now.
    void wake();
    // Whether the loop runs at its idle rate now; its current interval in milliseconds.
    bool idle() const;
    int loopIntervalMs() const;
    int idleIntervalMs() const { return idleIntervalMs_; }
    void setIdleIntervalMs(int ms);
    // How long full rate lasts after input, wake() or a camera move (600 ms unless set).
    void setWakeHoldMs(int ms);
    // Off: the loop always runs at full rate (as a baseline to compare with).
    void setIdleEnabled(bool on);
    // Whether some object or request needs full-rate frames right now.
    bool framesWanted() const;
    // Whether the canvas of the object can be seen through the camera (an overlay always can).
    bool inView(const SceneObject& object) const;

    // Application state. setForeground is what the platform's state changes call; tests call
    // it to simulate them.
    bool foreground() const { return foreground_.get(); }
    void setForeground(bool on);
    [[nodiscard]] Subscription onForegroundChanged(std::function<void(bool)> handler);

    // The overlay's scale factor (see the top of this file) and its reference size.
    double overlayScale() const;
    void setReferenceSize(double width, double height);

    void show();
    // The window's size; on a window wider than tall the view is turned (see the top).
    void resize(int width, int height);
    // Whether the window is wider than tall, so the upright view is shown turned.
    bool turned() const { return turnedNow_; }
    // Hears every change of turned() (not the current value at subscribing).
    [[nodiscard]] Subscription onTurnedChanged(std::function<void(bool)> handler);
    // The upright view's size in logical pixels (the window's, swapped when turned).
    double viewWidth() const;
    double viewHeight() const;

    // Renders the view as it is now.
    QImage grab();
    // Renders one canvas filling the view height: the camera moves onto it for the grab and
    // comes back afterwards.
    QImage grabObject(const SceneObject& object);

private:
    friend class SceneObject;
    void add(SceneObject* obj);
    void remove(SceneObject* obj);
    void applyCamera();
    void orient();
    void layoutOverlays();
    void stretchCanvases();
    void runStarts();
    void onInputActivity();
    void scheduleNextFrame();

    Clock clock_;
    ViewCamera camera_;
    Input input_;
    std::unique_ptr<QQuickView> view_;
    QQuickItem* root_ = nullptr;
    QQuickItem* world_ = nullptr;
    QQuickItem* overlay_ = nullptr;
    std::vector<SceneObject*> objects_;
    std::vector<std::unique_ptr<SceneObject>> owned_;
    struct Loop;
    std::unique_ptr<Loop> loop_;
    int iterating_ = 0;
    int idleIntervalMs_ = 250;
    int holdMs_ = 600;
    bool idleEnabled_ = true;
    int frameRequests_ = 0;
    double referenceWidth_ = 540;
    double referenceHeight_ = 960;
    ObservableValue<bool> foreground_{true};
    ObservableValue<bool> turned_{false};
    bool turnedNow_ = false;
    bool orienting_ = false;
    Subscription frameWaker_;
    Liveness liveness_;
};

} // namespace fb
