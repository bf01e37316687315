#pragma once

// Renders every canvas of the world to DIR/<screen>.png and ends the app. In the demo it first
// logs in as the first demo player and waits until the character has loaded, so the screens
// show real data. A tool of its own (fieldbook-screenshots); the shipped app does not hold it.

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
    // Each returns the pictures it wrote.
    int shootLogin();
    int shootScreens();
    int shootEditor();
    int shootSkills();
    // The hacking game and its loot lists.
    int shootHacking(Hacking& hack);
    int shootDeal();
    int shootOverlay();
    int shootShield();
    int shootScanning();
    void logInToDemo();

    Scene& scene_;
    World& world_;
    std::string dir_;
    bool demoLogin_;
};

} // namespace fb
