#include "app/screenshots.hpp"

#include "app/world.hpp"
#include "character/scanner.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <functional>

namespace fb {

namespace {

// Lets the loop run until cond holds or the time is up.
bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

ScreenshotRun::ScreenshotRun(Scene& scene, World& world, std::string dir, bool demoLogin)
    : scene_(scene), world_(world), dir_(std::move(dir)), demoLogin_(demoLogin) {}

int ScreenshotRun::run() {
    if (!QDir().mkpath(QString::fromStdString(dir_))) {
        log::error("Cannot create " + dir_);
        return 1;
    }
    DataStorage& store = world_.store();
    int written = 0;
    // What a player meets first: the login.
    if (SceneObject* login = world_.screen("CharMenu")) {
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grabObject(*login);
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/CharMenu-login.png")))
            ++written;
    }
    if (demoLogin_) {
        // The hacker of the demo world: a document, contacts, keys and a skill list to show.
        store.RequestCookie(2, "2222");
        const bool loaded = waitFor(
            [&] {
                const auto c = store.character.get();
                return c && c->isFeature("Inited") && store.transitions.size() > 0;
            },
            20000);
        if (!loaded)
            log::warning("Screenshots: the demo character did not load in time");
    }
    // A few frames so that the fitting and the layout settle.
    waitFor([] { return false; }, 600);
    for (SceneObject* s : world_.screens()) {
        if (!s->hasCanvas())
            continue;
        world_.switcher().FocusOn(*s);
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grabObject(*s);
        const QString path = QString::fromStdString(dir_ + "/" + s->name() + ".png");
        if (img.isNull() || !img.save(path)) {
            log::error("Cannot write " + path.toStdString());
            continue;
        }
        ++written;
    }
    // The editor opens over the inventory with the character's first document.
    if (const auto c = store.character.get(); c && c->features && Editor::DefaultEditor) {
        for (const auto& f : *c->features) {
            if (f && f->name == std::optional<std::string>("File")) {
                if (SceneObject* inv = world_.screen("Inventory"))
                    world_.switcher().FocusOn(*inv);
                Editor::GetDefault().Edit(f);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grab();
                if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Editor.png")))
                    ++written;
                Editor::GetDefault().Close();
                break;
            }
        }
    }
    // The overlay's two boxes over the main menu: a server refusal and a message.
    if (demoLogin_) {
        if (SceneObject* menu = world_.screen("MainMenu"))
            world_.switcher().FocusOn(*menu);
        store.RequestCookie(2, "0000");
        waitFor([&] { return store.msgText.get().has_value(); }, 5000);
        auto choice = std::make_shared<ShowMessage>("Применить панацелин?", "Себе", [] {});
        choice->AddAction("Другому", [] {});
        choice->AddAction("Отмена", [] {});
        store.msgAction.forceSet(choice);
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grab();
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Overlay-messages.png")))
            ++written;
        store.msgText.forceSet(std::nullopt);
        store.msgAction.forceSet(nullptr);
    }
    // The scanner at work: the picture under the decoded area's marks, with the stop and the
    // next-picture controls. A request for a type no picture has keeps the scan going.
    if (SceneObject* s = world_.screen("Scanner"); s && Scanner::hasInstance()) {
        Scanner& scanner = Scanner::getInstance();
        world_.switcher().FocusOn(*s);
        scanner.RequestQR('z', [](int) {});
        waitFor([] { return false; }, 400);
        const QImage img = scene_.grabObject(*s);
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Scanner-scanning.png")))
            ++written;
        scanner.StopScan();
    }
    log::info("Screenshots written: " + std::to_string(written));
    return written > 0 ? 0 : 1;
}

} // namespace fb
