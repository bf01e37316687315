#pragma once

// The assembled app: the data store, the switcher and every screen laid out in one world,
// each canvas at its place with its tag. Screens that are not built yet show a placeholder.

#include "app/run_config.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"
#include "platform/settings.hpp"

#include <memory>
#include <string>
#include <vector>

namespace fb {

class Switcher;
class Progress;
class MainMenu;

// A screen that is not built yet: its canvas says what will be there.
class PlaceholderScreen : public SceneObject {
public:
    PlaceholderScreen(Scene& scene, const std::string& name, std::string caption);
    void Start() override;
    bool WantsFrames() const override { return false; }

private:
    std::string caption_;
};

class World {
public:
    // Builds everything in the scene (nothing starts until scene.start()). The stores must
    // outlive the world.
    World(Scene& scene, const RunConfig& config, SettingsStore& settings, SecretStore& secrets);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    DataStorage& store() { return *store_; }
    Switcher& switcher() { return *switcher_; }
    // Every canvas in the order they sit in the world, the overlay last.
    const std::vector<SceneObject*>& screens() const { return screens_; }
    SceneObject* screen(const std::string& name) const;

    // World position of the n-th screen of the row.
    static Vec3 slot(int n);

private:
    Scene& scene_;
    std::unique_ptr<DataStorage> store_;
    Switcher* switcher_ = nullptr;
    std::vector<SceneObject*> screens_;
};

} // namespace fb
