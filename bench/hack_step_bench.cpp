// What one fixed step of the running hacking game costs: the layers turn, the cursor steers,
// the physics world picks up the turned elements, steps, moves the cursor's item and reports
// contacts. The field is the screen's own, at its hardest (five elements on every layer). The
// baseline is one step of an empty Box2D world, measured in the same run.

#include "data/datastorage.hpp"
#include "hacking/hacking.hpp"
#include "platform/engine.hpp"
#include "platform/physics/physics.hpp"
#include "platform/settings.hpp"
#include "shell/switcher.hpp"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

struct Game {
    fb::MemorySettingsStore settings;
    fb::MemorySecretStore secrets;
    std::unique_ptr<fb::DataStorage> store;
    std::unique_ptr<fb::Scene> scene;
    fb::Hacking* hacking = nullptr;

    Game() {
        fb::DataStorage::Options o;
        o.apiHost = "127.0.0.1:9"; // never asked: the game makes no request
        o.configuration.bIsHacking = true;
        store = std::make_unique<fb::DataStorage>(o, settings, secrets);
        auto me = std::make_shared<fb::CharacterDesc>();
        me->pk = 1;
        store->character.forceSet(me);
        scene = std::make_unique<fb::Scene>(540, 960);
        auto& sw = scene->create<fb::Switcher>();
        hacking = &scene->create<fb::Hacking>("qrc:/fieldbook/screens/Hacking.qml");
        sw.Screens = {hacking};
        scene->start();
        // No "Hacker" level and a lock without defence: five elements per layer.
        hacking->StartLockHack(1);
        if (!hacking->bHacking)
            throw std::runtime_error("the game did not start");
    }

    void step(double dt) {
        for (fb::HackPlaneRotatate* r : hacking->HackPlanesRotate)
            r->FixedUpdate();
        hacking->hackCursor->FixedUpdate();
        fb::PhysicsWorld::of(*scene).step(dt);
    }
};

Game& game() {
    static Game g;
    return g;
}

void BM_EmptyBox2DWorldStepBaseline(benchmark::State& state) {
    b2World world(b2Vec2(0, -9.81f));
    for (auto _ : state) {
        world.Step(0.02f, 8, 3);
        benchmark::ClobberMemory();
    }
}

void BM_HackGameFixedStep(benchmark::State& state) {
    Game& g = game();
    for (auto _ : state) {
        g.step(0.02);
        benchmark::ClobberMemory();
    }
    if (!g.hacking->bHacking)
        state.SkipWithError("the game ended while measured");
    state.counters["bodies"] = static_cast<double>(fb::PhysicsWorld::of(*g.scene).bodyCount());
}

BENCHMARK(BM_EmptyBox2DWorldStepBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HackGameFixedStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Headless unless told otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
