#pragma once

// Renders every canvas of the world to DIR/<screen>.png and ends the app. In the demo it first
// logs in as the first demo player and waits until the character has loaded, so the screens
// show real data.

#include <string>

namespace fb {

class Scene;
class World;
class Hacking;

class ScreenshotRun {
public:
    ScreenshotRun(Scene& scene, World& world, std::string dir, bool demoLogin);
    // Runs the event loop until done; returns the process exit code.
    int run();

private:
    // The hacking game and its loot lists; returns the pictures written.
    int shootHacking(Hacking& hack);

    Scene& scene_;
    World& world_;
    std::string dir_;
    bool demoLogin_;
};

} // namespace fb
