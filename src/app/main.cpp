// The app: one scene in a phone-sized window, driven by the real-time loop.

#include "app/demo.hpp"
#include "app/run_config.hpp"
#include "app/screenshots.hpp"
#include "app/world.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/settings.hpp"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QTimer>

#include <atomic>
#include <future>
#include <csignal>
#include <iostream>

namespace {

// Ctrl+C or a kill ends the run through the event loop, so the demo's scratch folder (its
// login and settings) is removed like at a normal end.
std::atomic<bool> g_stop{false};
extern "C" void onStopSignal(int) {
    g_stop = true;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments first: --help and a bad flag need no display.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    auto parsed = fb::parseRunConfig(args);
    if (parsed.config.showHelp) {
        std::cout << fb::runConfigHelp();
        return 0;
    }
    if (!parsed.errors.empty()) {
        for (const auto& e : parsed.errors)
            std::cerr << "fieldbook: " << e << '\n';
        std::cerr << fb::runConfigHelp();
        return 2;
    }
    fb::RunConfig config = parsed.config;

    QCoreApplication::setOrganizationName(QStringLiteral("fieldbook"));
    QCoreApplication::setApplicationName(QStringLiteral("fieldbook"));

    // The demo plays in a scratch folder: its own settings and secrets, gone after the run. Its
    // server starts beside the app's own start-up.
    QTemporaryDir scratch;
    std::future<std::unique_ptr<fb::DemoServer>> demoStart;
    if (config.demo) {
        if (!scratch.isValid()) {
            std::cerr << "fieldbook: cannot create a folder for the demo\n";
            return 1;
        }
        demoStart = std::async(std::launch::async, [dir = scratch.path().toStdString()] {
            return std::make_unique<fb::DemoServer>(dir);
        });
    }

    QGuiApplication app(argc, argv);
    // The system's font list is read once per run: read it while the first screens load.
    auto fontList = std::async(std::launch::async, [] { QFontDatabase::families(); });
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // Checked twice a second: an idle app should not wake more often for this.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopWatch.start(500);
    fb::log::installHandlerErrorSink();

    fb::Scene scene(config.width, config.height);

    std::unique_ptr<fb::DemoServer> demo;
    std::string profileDir;
    if (config.demo) {
        profileDir = scratch.path().toStdString();
        try {
            demo = demoStart.get();
        } catch (const std::exception& e) {
            std::cerr << "fieldbook: demo server: " << e.what() << '\n';
            return 1;
        }
        demo->configure(config);
        config.profile = "demo";
        fb::log::info("Demo server at " + demo->host());
        fb::log::info("Demo codes to print: " + demo->sheetFile());
    } else {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(base);
        profileDir = base.toStdString();
    }
    fb::FileSettingsStore settings(profileDir + "/" + config.profile + ".ini");
    std::unique_ptr<fb::SecretStore> secrets;
    if (config.demo)
        secrets = std::make_unique<fb::FileSecretStore>(profileDir + "/demo-secrets.json");
    else
        secrets = std::make_unique<fb::KeychainSecretStore>(
            "fieldbook-" + config.profile, profileDir + "/" + config.profile + "-secrets.json");

    fb::World world(scene, config, settings, *secrets);
    scene.show();
    // The other screens are made once the player sees the app, one per pass of the loop; the
    // demo's code pictures are drawn beside them.
    QObject::connect(
        &scene.view(), &QQuickWindow::frameSwapped, &app,
        [&world, d = demo.get()] {
            world.buildRestInBackground();
            if (d)
                d->writeCodesInBackground();
        },
        Qt::SingleShotConnection);
    // For the start-up benchmark: say when the first frame is on screen, then end the run.
    if (qEnvironmentVariableIsSet("FIELDBOOK_QUIT_AFTER_FIRST_FRAME"))
        QObject::connect(&scene.view(), &QQuickWindow::frameSwapped, &app, [] {
            std::cout << "first frame" << std::endl;
            QCoreApplication::quit();
        });

    if (config.screenshotsDir) {
        fb::ScreenshotRun shots(scene, world, *config.screenshotsDir, config.demo);
        scene.start();
        scene.runRealTime();
        return shots.run();
    }
    scene.start();
    scene.runRealTime();
    return QGuiApplication::exec();
}
