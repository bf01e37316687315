#pragma once

// Driving screens in tests: a shown (offscreen) scene on the manual clock, the real QML of a
// screen, and clicks and typing through real input events at an item's centre, so hidden or
// disabled items stay unclickable exactly as on a phone.

#include "platform/engine.hpp"

#include <functional>
#include <string>

namespace fb::test {

// Absolute path of a file in the source tree (from FIELDBOOK_SOURCE_DIR, set by CTest).
std::string sourcePath(const std::string& relative);

class UiHarness {
public:
    explicit UiHarness(int width = 540, int height = 960);
    ~UiHarness();

    Scene& scene() { return *scene_; }
    ViewCamera& camera() { return scene_->camera(); }
    Input& input() { return scene_->input(); }

    // A plain screen object showing a QML file (a path relative to the source tree, a path,
    // or a qrc:/ URL), for tests of layouts without a screen class.
    SceneObject& loadScreen(const std::string& qml, const std::string& name = {},
                            CanvasSpace space = CanvasSpace::World);

    // Runs Start for everything created so far.
    void start() { scene_->start(); }
    // Manual clock: one frame of `seconds`, or frames of `frameSeconds` until `total` passed.
    void advance(double seconds = 0.02) { scene_->advance(seconds); }
    void advanceBy(double total, double frameSeconds = 0.02) {
        scene_->advanceBy(total, frameSeconds);
    }

    // Puts the camera on a screen so that its canvas height fills the view, and lets the
    // window render.
    void lookAt(const SceneObject& object);

    // A real left click (press and release) at the item's centre in the window. Returns false,
    // without clicking, when the centre lies outside the view. Whatever is on top at that point
    // gets the click, as on a device.
    bool click(const Item& item);
    void clickAt(Vec2 windowPoint);
    // Clicks the field to focus it, replaces its text by typing, and presses Enter (which ends
    // the edit). Returns false when the field's centre is outside the view.
    bool type(const InputField& field, const std::string& text);

    // Processes pending Qt events and lets one frame pass (deferred deletions, polish, layout).
    void settle();

private:
    std::unique_ptr<Scene> scene_;
};

// Runs frames of the scene (20 ms of its clock each, with the event loop between them, as the
// real loop does) until cond holds; false when timeoutMs of real time passed first.
bool runUntil(UiHarness& ui, const std::function<bool()>& cond, int timeoutMs = 15000);

} // namespace fb::test
