// How much an idle app costs: main-thread wake-ups per second and CPU while the assembled demo
// sits on the main menu, against an empty Qt Quick window in the same run (the floor any Qt
// Quick app pays) and against the same demo with the loop held at full rate (frames every
// 16 ms whatever happens). Then every other screen of the row left alone in the same way (no
// game, no deal, no scan), against the main menu. Then how soon a press brings the idle loop
// back to full rate.
//
//   QT_QPA_PLATFORM=offscreen build/bench/idle_bench [seconds per phase, default 5]

#include "app/demo.hpp"
#include "bench/wait.hpp"
#include "app/run_config.hpp"
#include "app/world.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/settings.hpp"
#include "shell/switcher.hpp"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace {

using fb::bench::waitFor;

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Sample {
    double wakeupsPerSecond = 0;
    double processCpuPercent = 0; // of one core, every thread of the process
    double mainCpuPercent = 0;    // of one core, the main thread alone
};

// Runs the event loop for `seconds` and counts how often the main thread woke from its wait.
Sample measure(double seconds) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    long wakeups = 0;
    auto conn = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), QCoreApplication::instance(),
                       [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(conn);
    Sample s;
    // The timer that ends the phase woke the thread once itself.
    s.wakeupsPerSecond = static_cast<double>(wakeups - 1) / elapsed;
    s.processCpuPercent = 100.0 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) / elapsed;
    s.mainCpuPercent = 100.0 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0) / elapsed;
    return s;
}

void runFor(int ms) {
    QTimer::singleShot(ms, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

void print(const char* name, const Sample& s) {
    std::cout << "  " << name << ": " << s.wakeupsPerSecond << " wake-ups/s, "
              << s.processCpuPercent << " % CPU (process), " << s.mainCpuPercent
              << " % CPU (main thread)\n";
}

double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// Each screen of the row in view and left alone; the main menu's sample is the baseline.
void measureEachScreen(fb::World& world, fb::Scene& scene, double seconds, const Sample& menu,
                       const Sample& empty) {
    const char* row[] = {"CharMenu", "Inventory",   "Scanner", "Trade",  "Hacking",
                         "Skills",   "TechScanner", "Quests",  "Healing"};
    std::cout << "Idle on each screen, " << seconds << " s each (wake-ups/s; x main menu, x empty "
              << "window)\n";
    for (const char* name : row) {
        world.switcher().FocusOn(name);
        // The flight, the fitting and the answers the screen asked for are over.
        runFor(2500);
        const Sample s = measure(seconds);
        std::cout << "  " << name << ": " << s.wakeupsPerSecond << " wake-ups/s ("
                  << ratio(s.wakeupsPerSecond, menu.wakeupsPerSecond) << "x, "
                  << ratio(s.wakeupsPerSecond, empty.wakeupsPerSecond) << "x), "
                  << s.mainCpuPercent << " % CPU (main thread), loop "
                  << (scene.idle() ? "idle" : "NOT idle") << "\n";
    }
    world.switcher().FocusOn("MainMenu");
    runFor(2500);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::stod(argv[1]) : 5.0;
    fb::log::installHandlerErrorSink();
    std::cout.setf(std::ios::fixed);
    std::cout.precision(2);

    // Baseline: an empty Qt Quick window of the same size.
    Sample empty;
    {
        QQuickView view;
        view.resize(540, 960);
        view.show();
        runFor(500);
        empty = measure(seconds);
    }

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::cerr << "idle_bench: no scratch folder\n";
        return 1;
    }
    const std::string dir = scratch.path().toStdString();
    fb::DemoServer demo(dir);
    fb::RunConfig config;
    demo.configure(config);
    fb::FileSettingsStore settings(dir + "/bench.ini");
    fb::FileSecretStore secrets(dir + "/bench-secrets.json");

    fb::Scene scene(540, 960);
    fb::World world(scene, config, settings, secrets);
    scene.show();
    scene.start();
    scene.runRealTime();
    // As the app does after its first frame: every screen is made, so all of them idle here.
    world.buildRestInBackground();

    // On the main menu of a logged-in character, as a player leaves the phone in a pocket.
    world.store().RequestCookie(2, "2222");
    const bool loaded = waitFor(
        [&] {
            const auto c = world.store().character.get();
            return c && c->isFeature("Inited") && world.store().transitions.size() > 0;
        },
        20000);
    if (!loaded) {
        std::cerr << "idle_bench: the demo character did not load\n";
        return 1;
    }
    world.switcher().FocusOn("MainMenu");
    // The fitting settles, the answers have all arrived and the server has closed its kept-alive
    // connections (their threads would count as the app's CPU).
    runFor(7000);

    const Sample idle = measure(seconds);
    const bool wasIdle = scene.idle();
    measureEachScreen(world, scene, seconds, idle, empty);

    // Within one frame of a press: how long from the press to the next frame.
    QPointingDevice* mouse = const_cast<QPointingDevice*>(QPointingDevice::primaryPointingDevice());
    const std::int64_t framesBefore = scene.clock().frameCount();
    QElapsedTimer touch;
    touch.start();
    {
        const QPointF at(270, 600);
        QMouseEvent press(QEvent::MouseButtonPress, at, at,
                          QPointF(scene.view().mapToGlobal(at.toPoint())), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier, mouse);
        QCoreApplication::sendEvent(&scene.view(), &press);
    }
    waitFor([&] { return scene.clock().frameCount() > framesBefore; }, 2000);
    const double wakeMs = static_cast<double>(touch.nsecsElapsed()) / 1e6;
    {
        const QPointF at(270, 600);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at,
                            QPointF(scene.view().mapToGlobal(at.toPoint())), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier, mouse);
        QCoreApplication::sendEvent(&scene.view(), &release);
    }

    // The same demo with the loop held at full rate, as it ran before it learnt to rest.
    scene.setIdleEnabled(false);
    runFor(1000);
    const Sample busy = measure(seconds);

    std::cout << "Idle on the main menu, " << seconds << " s per phase\n";
    print("empty Qt Quick window (baseline)", empty);
    print("demo, loop resting when idle    ", idle);
    print("demo, loop always at full rate  ", busy);
    std::cout << "  idle demo / empty window: "
              << ratio(idle.wakeupsPerSecond, empty.wakeupsPerSecond) << "x wake-ups, "
              << ratio(idle.processCpuPercent, empty.processCpuPercent) << "x CPU\n";
    std::cout << "  idle demo / full-rate demo: "
              << ratio(idle.wakeupsPerSecond, busy.wakeupsPerSecond) << "x wake-ups, "
              << ratio(idle.processCpuPercent, busy.processCpuPercent) << "x CPU\n";
    std::cout << "  the loop was " << (wasIdle ? "idle" : "NOT idle")
              << " at the end of the idle phase; a press brought the next frame after " << wakeMs
              << " ms (one full-rate frame is 16 ms)\n";
    scene.stopRealTime();
    return 0;
}
