#pragma once

// One run of the app: the Qt application, the demo server when the run asks for it, the
// profile's settings and secrets, and the scene with the assembled world in a phone-sized
// window. The app, the screenshot tool and the benches each drive one.

#include "app/run_config.hpp"

#include <memory>
#include <stdexcept>

namespace fb {

class Scene;
class World;
class DemoServer;

class AppSession {
public:
    // What keeps the run from starting (no scratch folder for the demo, its server failing).
    struct StartError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // argc and argv go to the Qt application and must outlive the session.
    AppSession(int& argc, char** argv, RunConfig config);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    const RunConfig& config() const;
    Scene& scene();
    World& world();
    // The demo server, or nullptr outside the demo.
    DemoServer* demo();

    // Shows the window; after its first frame the other screens are made in the background
    // and the demo's code pictures drawn.
    void show();
    // Starts the scene and its real-time loop.
    void start();
    // Runs the event loop until the app quits; returns its exit code.
    int exec();

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

} // namespace fb
