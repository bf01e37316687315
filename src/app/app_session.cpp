#include "app/app_session.hpp"

#include "app/demo.hpp"
#include "app/world.hpp"
#include "platform/language.hpp"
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
#include <csignal>
#include <future>

namespace fb {

namespace {

// Ctrl+C or a kill ends the run through the event loop, so the demo's scratch folder (its
// login and settings) is removed like at a normal end.
std::atomic<bool> g_stop{false};
extern "C" void onStopSignal(int) {
    g_stop = true;
}

} // namespace

// In the order they are made; they go in the reverse order.
struct AppSession::Parts {
    RunConfig config;
    // The demo plays in a scratch folder: its own settings and secrets, gone after the run.
    // Made once the app has its name, which the folder's name takes.
    std::unique_ptr<QTemporaryDir> scratch;
    std::future<std::unique_ptr<DemoServer>> demoStart;
    std::unique_ptr<QGuiApplication> app;
    std::future<void> fontList;
    QTimer stopWatch;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<DemoServer> demo;
    std::unique_ptr<FileSettingsStore> settings;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<World> world;

    void watchStopSignals();
    // Where the profile's settings and secrets live; takes the demo server once it is up.
    std::string openProfile();
};

void AppSession::Parts::watchStopSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // Checked twice a second: an idle app should not wake more often for this.
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopWatch.start(500);
}

std::string AppSession::Parts::openProfile() {
    if (!config.demo) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(base);
        return base.toStdString();
    }
    try {
        demo = demoStart.get();
    } catch (const std::exception& e) {
        throw StartError(std::string("demo server: ") + e.what());
    }
    demo->configure(config);
    config.profile = "demo";
    log::info("Demo server at " + demo->host());
    log::info("Demo codes to print: " + demo->sheetFile());
    return scratch->path().toStdString();
}

AppSession::AppSession(int& argc, char** argv, RunConfig config) : p_(std::make_unique<Parts>()) {
    p_->config = std::move(config);
    QCoreApplication::setOrganizationName(QStringLiteral("fieldbook"));
    QCoreApplication::setApplicationName(QStringLiteral("fieldbook"));

    // The demo's server starts beside the app's own start-up.
    if (p_->config.demo) {
        p_->scratch = std::make_unique<QTemporaryDir>();
        if (!p_->scratch->isValid())
            throw StartError("cannot create a folder for the demo");
        p_->demoStart = std::async(std::launch::async, [dir = p_->scratch->path().toStdString()] {
            return std::make_unique<DemoServer>(dir);
        });
    }

    p_->app = std::make_unique<QGuiApplication>(argc, argv);
    // The system's font list is read once per run: read it while the first screens load.
    p_->fontList = std::async(std::launch::async, [] { QFontDatabase::families(); });
    p_->watchStopSignals();
    log::installHandlerErrorSink();
    // Before the first screen: every text from here on is in the run's language.
    const std::string language = p_->config.lang.empty() ? systemLanguage() : p_->config.lang;
    if (!installLanguage(language))
        log::warning("No texts in language " + language + ": showing Russian");

    p_->scene = std::make_unique<Scene>(p_->config.width, p_->config.height);
    const std::string profileDir = p_->openProfile();
    const RunConfig& c = p_->config;
    p_->settings = std::make_unique<FileSettingsStore>(profileDir + "/" + c.profile + ".ini");
    if (c.demo)
        p_->secrets = std::make_unique<FileSecretStore>(profileDir + "/demo-secrets.json");
    else
        p_->secrets = std::make_unique<KeychainSecretStore>(
            "fieldbook-" + c.profile, profileDir + "/" + c.profile + "-secrets.json");
    p_->world = std::make_unique<World>(*p_->scene, c, *p_->settings, *p_->secrets);
}

AppSession::~AppSession() = default;

const RunConfig& AppSession::config() const {
    return p_->config;
}

Scene& AppSession::scene() {
    return *p_->scene;
}

World& AppSession::world() {
    return *p_->world;
}

DemoServer* AppSession::demo() {
    return p_->demo.get();
}

void AppSession::show() {
    p_->scene->show();
    // The other screens are made once the player sees the app, one per pass of the loop; the
    // demo's code pictures are drawn beside them.
    QObject::connect(
        &p_->scene->view(), &QQuickWindow::frameSwapped, p_->app.get(),
        [w = p_->world.get(), d = p_->demo.get()] {
            w->buildRestInBackground();
            if (d)
                d->writeCodesInBackground();
        },
        Qt::SingleShotConnection);
}

void AppSession::start() {
    p_->scene->start();
    p_->scene->runRealTime();
}

int AppSession::exec() {
    start();
    return QGuiApplication::exec();
}

} // namespace fb
