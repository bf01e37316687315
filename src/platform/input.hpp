#pragma once

// A per-frame input snapshot in the way of a game engine. Real touch and mouse events are read by
// an event filter on the window that passes them on, so the controls still get them (all but a
// press on a disabled control, which stops there: see tap_guard.hpp); at the start of every
// frame the engine turns what happened since the last frame into the snapshot.
// Positions are in screen pixels with the origin at the bottom left.
//
// Touch phases: a finger put down since the last frame is Began (even if it also moved or was
// lifted; a lift is then reported as Ended in the next frame), a finger that moved is Moved, one
// that did not is Stationary, and one lifted is Ended once and then gone. Touches are listed in
// the order the fingers went down.
//
// Mouse events that the system made up from touches are ignored, so one finger is a touch only.

#include "platform/geometry.hpp"

#include <functional>
#include <optional>
#include <vector>

class QWindow;

namespace fb {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 position;
};

class Input {
public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The snapshot of the current frame.
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    const Touch& touch(int index) const;
    // Primary (left) mouse button held, and the mouse position (z is 0).
    bool mouseButton() const { return mousePressed_; }
    Vec3 mousePosition() const { return {mousePos_.x, mousePos_.y, 0}; }

    // Test side. Fingers fed here go through the same bookkeeping as real touch events.
    void fingerDown(int fingerId, Vec2 position);
    void fingerMove(int fingerId, Vec2 position);
    void fingerUp(int fingerId);
    // Replaces the touches of the next frame only, whatever the fingers did.
    void setNextFrameTouches(std::vector<Touch> touches);
    // Sets the mouse state as if the mouse had done so.
    void setMouse(bool pressed, Vec2 position);
    // The phone's Back key (Escape on a desktop) went down; seen in the next frame.
    void pressBack() { backPending_ = true; }
    // Whether Back was pressed since the last frame.
    bool backPressed() const { return back_; }

    // Engine side. The activity callback hears every input event of the window as it arrives.
    void attach(QWindow* window);
    // The upright view is shown turned a quarter to the left in a window wider than tall;
    // positions are then read in the upright view.
    void setTurned(bool on) { turned_ = on; }
    void setActivityCallback(std::function<void()> cb) { activity_ = std::move(cb); }
    void beginFrame();

private:
    class Filter;
    struct Finger {
        int id;
        Vec2 position;
        bool reportedBegan = false;
        bool moved = false;
        bool lifted = false;
    };
    Finger* findFinger(int id);
    Vec2 toScreen(double qtX, double qtY) const;

    std::vector<Finger> fingers_;
    std::vector<Touch> touches_;
    std::optional<std::vector<Touch>> injected_;
    bool mousePressed_ = false;
    bool backPending_ = false;
    bool back_ = false;
    Vec2 mousePos_;
    QWindow* window_ = nullptr;
    bool turned_ = false;
    Filter* filter_ = nullptr;
    std::function<void()> activity_;
};

} // namespace fb
