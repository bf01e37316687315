/*
 * Turns the window's Qt events into one input snapshot per frame. The event filter converts
 * positions to screen coordinates and feeds touches through the same fingerDown, fingerMove and
 * fingerUp that tests call, while mouse and Back state are set directly. Finger events only mark
 * flags on the finger records; beginFrame then reads those flags, picks one phase for each finger
 * and forgets the ones reported as Ended. Mouse state skips that step and is visible as soon as it
 * changes.
 */
#include "platform/input.hpp"

#include "platform/tap_guard.hpp"

#include <QEvent>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace fb {

// Watches the window's events and lets them through, except a press on a disabled control
// (see tap_guard.hpp), which goes no further, with the moves and the release that follow it.
class Input::Filter : public QObject {
public:
    explicit Filter(Input& input) : input_(input) {}

    // Bookkeeping comes before the decision to swallow, so a press on a disabled control still
    // reaches the activity callback and the snapshot; only the window's own handling of it is
    // stopped.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            if (input_.activity_)
                input_.activity_();
            break;
        default:
            break;
        }
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            onTouch(static_cast<QTouchEvent*>(event));
            break;
        case QEvent::TouchCancel:
            // A cancelled gesture is recorded as a lift of every finger, so the snapshot reports
            // Ended for them, not Canceled.
            for (auto& f : input_.fingers_)
                f.lifted = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            onMouse(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Back || key == Qt::Key_Escape)
                input_.pressBack();
            break;
        }
        default:
            break;
        }
        if (swallowed(watched, event))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    // Decides on the press and remembers the answer, so that a control never receives a move or
    // release without the press that belongs to it.
    bool swallowed(QObject* watched, QEvent* event) {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // While a left press is being swallowed, a press of another button does not reopen the
            // question and is swallowed too.
            if (!mouseSwallowed_ && e->button() == Qt::LeftButton)
                mouseSwallowed_ = pressLandsOnDisabledControl(window, e->position());
            return mouseSwallowed_;
        }
        case QEvent::MouseMove:
            return mouseSwallowed_;
        case QEvent::MouseButtonRelease:
            // Only the left button's release ends the swallowing; releasing another button leaves
            // the flag as it is.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return mouseSwallowed_;
            return std::exchange(mouseSwallowed_, false);
        case QEvent::TouchBegin: {
            auto* e = static_cast<QTouchEvent*>(event);
            // The touch is swallowed only if every finger in it lands on a disabled control; one
            // finger elsewhere lets the whole event through. The first test keeps an event without
            // points from counting as swallowed.
            touchSwallowed_ = !e->points().isEmpty();
            for (const auto& p : e->points())
                touchSwallowed_ =
                    touchSwallowed_ && pressLandsOnDisabledControl(window, p.position());
            return touchSwallowed_;
        }
        case QEvent::TouchUpdate:
            return touchSwallowed_;
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return std::exchange(touchSwallowed_, false);
        default:
            return false;
        }
    }

    void onTouch(QTouchEvent* e) {
        for (const auto& p : e->points()) {
            const Vec2 pos = input_.toScreen(p.position().x(), p.position().y());
            switch (p.state()) {
            case QEventPoint::Pressed:
                input_.fingerDown(p.id(), pos);
                break;
            case QEventPoint::Updated:
                input_.fingerMove(p.id(), pos);
                break;
            case QEventPoint::Released:
                // The final position has to be stored before the lift, because fingerMove no
                // longer finds a finger that is marked lifted.
                input_.fingerMove(p.id(), pos);
                input_.fingerUp(p.id());
                break;
            default:
                break;
            }
        }
    }

    void onMouse(QMouseEvent* e) {
        // Mouse events made up from touches are the touch itself; it was counted already.
        if (e->device() && e->device()->type() == QInputDevice::DeviceType::TouchScreen)
            return;
        input_.mousePos_ = input_.toScreen(e->position().x(), e->position().y());
        if (e->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton)
            input_.mousePressed_ = true;
        else if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
            input_.mousePressed_ = false;
    }

    Input& input_;
    // A press that went nowhere: what follows it goes nowhere either.
    bool mouseSwallowed_ = false;
    bool touchSwallowed_ = false;
};

Input::Input() = default;

Input::~Input() {
    if (window_ && filter_)
        window_->removeEventFilter(filter_);
    delete filter_;
}

const Touch& Input::touch(int index) const {
    if (index < 0 || index >= touchCount())
        throw std::out_of_range("Touch index out of range");
    return touches_[static_cast<std::size_t>(index)];
}

// Skips lifted fingers, so an id that is used again before its Ended was reported gets a record of
// its own. Both may then appear in one frame under the same id.
Input::Finger* Input::findFinger(int id) {
    for (auto& f : fingers_)
        if (f.id == id && !f.lifted)
            return &f;
    return nullptr;
}

void Input::fingerDown(int fingerId, Vec2 position) {
    // A second down for a finger that is still held counts as a move, which keeps one live record
    // per id.
    if (Finger* f = findFinger(fingerId)) {
        f->position = position;
        f->moved = true;
        return;
    }
    fingers_.push_back(Finger{fingerId, position});
}

void Input::fingerMove(int fingerId, Vec2 position) {
    if (Finger* f = findFinger(fingerId)) {
        if (!(f->position == position))
            f->moved = true;
        f->position = position;
    }
}

void Input::fingerUp(int fingerId) {
    if (Finger* f = findFinger(fingerId))
        f->lifted = true;
}

// An empty list also counts as a replacement and gives a frame without touches. A second call
// before the frame overrides the first.
void Input::setNextFrameTouches(std::vector<Touch> touches) {
    injected_ = std::move(touches);
}

void Input::setMouse(bool pressed, Vec2 position) {
    mousePressed_ = pressed;
    mousePos_ = position;
}

// The one filter is reused for each window and taken off the old one first. Passing null just
// detaches.
void Input::attach(QWindow* window) {
    if (!filter_)
        filter_ = new Filter(*this);
    if (window_)
        window_->removeEventFilter(filter_);
    window_ = window;
    if (window_)
        window_->installEventFilter(filter_);
}

// Qt measures y from the top, so it is flipped: in a window 400 high, (10, 30) becomes (10, 370).
// Turned, in a window of 800 by 400, the bottom left corner (0, 400) becomes (0, 800), the top
// left of the upright view.
Vec2 Input::toScreen(double qtX, double qtY) const {
    const double w = window_ ? window_->width() : 0;
    const double h = window_ ? window_->height() : 0;
    // Turned, the window's left edge is the view's top and its bottom the view's left.
    if (turned_)
        return {h - qtY, w - qtX};
    return {qtX, h - qtY};
}

void Input::beginFrame() {
    // Taken before the injected touches are looked at, so Back works in those frames too. Several
    // presses within one frame count as one.
    back_ = std::exchange(backPending_, false);
    // Returning here leaves the finger records untouched; what they gathered is reported in the
    // following frame.
    if (injected_) {
        touches_ = std::move(*injected_);
        injected_.reset();
        return;
    }
    touches_.clear();
    std::vector<Finger> kept;
    for (auto& f : fingers_) {
        Touch t{f.id, TouchPhase::Stationary, f.position};
        // The order of these tests sets the priority. A finger pressed, moved and lifted between
        // two frames is Began in the first, stays in the list, is Ended in the second and is gone
        // in the third.
        if (!f.reportedBegan) {
            t.phase = TouchPhase::Began;
            f.reportedBegan = true;
        } else if (f.lifted) {
            t.phase = TouchPhase::Ended;
        } else if (f.moved) {
            t.phase = TouchPhase::Moved;
        }
        touches_.push_back(t);
        // Cleared even after Began, since that touch already carried the latest position.
        f.moved = false;
        if (t.phase != TouchPhase::Ended)
            kept.push_back(f);
    }
    fingers_ = std::move(kept);
}

} // namespace fb
