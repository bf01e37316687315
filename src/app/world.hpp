#pragma once

// The assembled app: the data store, the switcher and every screen laid out in one world,
// each canvas at its place with its tag.
//
// Only what the first frame shows is made before it: the character menu, the overlay and the
// screen in view. Every other screen is made when something asks for it by name (the switcher, a
// screen, a code's action, a test) or when buildRest() / buildRestInBackground() gets to it, and
// it starts as soon as it is made, so it reads the store's current values like any late
// subscriber. Each screen keeps its place in the row whenever it is made. The code actions of
// every screen are registered with the world's registry at once, made or not.

#include "app/run_config.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"
#include "platform/settings.hpp"

#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace fb {

class Switcher;
class Progress;
class MainMenu;
class Editor;
class CodeActions;

class World {
public:
    // Builds the first frame's screens in the scene (nothing starts until scene.start()). The
    // stores must outlive the world.
    World(Scene& scene, const RunConfig& config, SettingsStore& settings, SecretStore& secrets);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    DataStorage& store() { return *store_; }
    Switcher& switcher() { return *switcher_; }
    // Every canvas in the order they sit in the world, the overlay last; makes the ones not
    // made yet.
    const std::vector<SceneObject*>& screens();
    // The screen of this name, made now if need be; nullptr when the app has none.
    SceneObject* screen(const std::string& name);
    // Whether the screen of this name has been made.
    bool built(const std::string& name) const;

    // Makes every screen not made yet, now.
    void buildRest();
    // Makes the screens not made yet that the camera can see (each frame does this).
    void buildInView();
    // Makes them one at a time, each in its own pass of the event loop, so input and answers
    // are handled between them.
    void buildRestInBackground();

    // What the top line says when the phone is turned on its side.
    static const char* const kUprightOnly;

    // World position of the n-th screen of the row.
    static Vec3 slot(int n);

private:
    class ScreenMaker;
    struct Entry {
        std::string name;
        std::function<SceneObject&()> make;
        SceneObject* object = nullptr;
    };
    void addScreens(const RunConfig& config);
    void registerCodeActions();
    const Entry* entry(const std::string& name) const;
    Entry* entry(const std::string& name);
    void startIfRunning();
    SceneObject& build(Entry& e);
    Editor& editor();
    void publish();

    Scene& scene_;
    // What scanned codes offer; the scanner shares it whenever it is made.
    std::shared_ptr<CodeActions> codes_;
    std::unique_ptr<DataStorage> store_;
    Switcher* switcher_ = nullptr;
    Progress* progress_ = nullptr;
    Editor* editor_ = nullptr;
    std::function<Editor&()> makeEditor_;
    // The row in world order; the overlay is not in it.
    std::vector<Entry> row_;
    std::vector<SceneObject*> screens_;
    std::unique_ptr<QTimer> background_;
    std::optional<std::string> beforeTurn_; // the top line before the phone was turned
    Subscription turned_;
};

} // namespace fb
