#pragma once

// Moves the one camera between the screens laid out side by side in the world: brings a named
// screen into view, follows drags and pinches, and on every physics step pulls the view back so
// that the focused screen fills it along its main axis. Owns the startup state machine.

#include "common/observable.hpp"
#include "common/subscription.hpp"
#include "platform/engine.hpp"
#include "shell/states.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fb {

class DataStorage;

class Switcher : public SceneObject {
public:
    // Registers the singleton.
    explicit Switcher(Scene& scene);
    ~Switcher() override;

    // Fails with "SWitcher not initized yet" before a switcher exists.
    static Switcher& GetInstance();
    static bool HasInstance();

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    // A timed lock counts physics time: it needs frames until it ends. Camera moves are seen
    // by the scene itself.
    bool WantsFrames() const override { return bLocked && fLockTimeout != 0; }

    // Throws NotFoundError "Screen {0} not found" when no canvas of Screens has the name.
    void FocusOn(const std::string& name);
    void FocusOn(const Item& canvas);
    void FocusOn(SceneObject& object);
    // The overlay stays in view through every lock (its progress line and messages must
    // show); a lock without end (a game steering by finger moves) only takes its way back to
    // the main menu, see lockedWithoutEnd.
    void SetLocked(bool n, double timeout);
    // SetLocked(true, timeout) while a finger or the mouse button is down, nothing otherwise:
    // a list that scrolls because the player drags it keeps the view still, one that moves
    // because its rows were rebuilt does not lock anything.
    void LockWhileDragging(double timeout);
    // True while the view is locked without end.
    ObservableValue<bool> lockedWithoutEnd{false};
    // Hears every change of the focused screen (not the current one at subscribing), so a
    // screen can let go of the camera or a timer when it leaves the view.
    [[nodiscard]] Subscription onFocusChanged(std::function<void(SceneObject*)> handler);

    // Ends the current state, makes a new T and enters it. May be called from inside Enter()
    // or from a notification: the new state is entered before the call returns, and the states
    // it replaced stay alive until the next frame, so a caller inside one of them may return.
    template <class T> void SetState() {
        if (pCurrentState) {
            pCurrentState->End();
            retired_.push_back(std::move(pCurrentState));
        }
        pCurrentState = std::make_unique<T>();
        StateBase* entered = pCurrentState.get();
        entered->Enter();
    }

    // Keeps a subscription alive for the rest of the run.
    void KeepForRun(Subscription s) { runSubs_.add(std::move(s)); }

    ViewCamera* ThisCam = nullptr;
    SceneObject* FocusedNow = nullptr;
    bool bAutoZoom = false;
    bool bLocked = false;
    double fLockTimeout = 0;
    std::vector<SceneObject*> Screens;
    // Asked for a name that none of Screens has: the app makes its screens when first needed.
    // Returns the screen made, or nullptr when there is none of that name.
    std::function<SceneObject*(const std::string&)> BuildScreen;
    int Acceleration = 1;
    DataStorage* dst = nullptr;
    Vec2 vTouchStart;
    double fZoomStart = 0;
    Vec3 vMouseLastPos;
    bool bMousePressed = false;
    bool bVertical = false;
    bool bHorizontal = false;
    bool bFirstMove = false;
    bool bUnlockGrace = false;
    double fAutoZoomSpeed = 0.2;
    std::unique_ptr<StateBase> pCurrentState;

private:
    SceneObject* screenNamed(const std::string& name) const;

    std::vector<std::unique_ptr<StateBase>> retired_;
    ObservableValue<SceneObject*> focus_{nullptr};
    SubscriptionSet runSubs_;
    static Switcher* instance_;
};

} // namespace fb
