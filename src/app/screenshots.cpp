#include "app/screenshots.hpp"

#include "app/world.hpp"
#include "hacking/hacking.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "platform/physics/physics.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickView>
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
    // The hacking game running against Орма, then the loot of the won game, on two phones.
    if (auto* hack = dynamic_cast<Hacking*>(world_.screen("Hacking"));
        demoLogin_ && hack && hack->active()) {
        written += shootHacking(*hack);
    }
    // The overlay's two boxes over the main menu: a server refusal and a message.
    if (demoLogin_) {
        if (SceneObject* menu = world_.screen("MainMenu"))
            world_.switcher().FocusOn(*menu);
        store.RequestCookie(2, "0000");
        waitFor([&] { return store.msgText.get().has_value(); }, 5000);
        store.ShowMessage("Применить панацелин к себе?");
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grab();
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Overlay-messages.png")))
            ++written;
        store.msgText.forceSet(std::nullopt);
        store.msgAction.forceSet(nullptr);
    }
    log::info("Screenshots written: " + std::to_string(written));
    return written > 0 ? 0 : 1;
}

int ScreenshotRun::shootHacking(Hacking& hack) {
    int written = 0;
    auto shoot = [&](const std::string& name, const std::function<void()>& beforeGrab) {
        const int w = scene_.view().width();
        const int h = scene_.view().height();
        for (const auto& [pw, ph] : {std::pair{360, 640}, std::pair{1080, 2340}}) {
            scene_.resize(pw, ph);
            waitFor([] { return false; }, 300);
            if (beforeGrab)
                beforeGrab();
            const QImage img = scene_.grabObject(hack);
            const std::string file =
                dir_ + "/" + name + "-" + std::to_string(pw) + "x" + std::to_string(ph) + ".png";
            if (!img.isNull() && img.save(QString::fromStdString(file)))
                ++written;
        }
        scene_.resize(w, h);
        waitFor([] { return false; }, 200);
    };
    int orma = -1;
    for (std::size_t i = 0; i < hack.targets.size(); ++i)
        if (hack.targets[i].name == "Орма")
            orma = static_cast<int>(i);
    if (orma < 0) {
        log::warning("Screenshots: no hacking target to show");
        return 0;
    }
    hack.dTarget.setSelectedIndex(orma);
    hack.StartHack();
    if (!waitFor([&] { return hack.bHacking; }, 5000)) {
        log::warning("Screenshots: the hacking game did not start");
        return 0;
    }
    waitFor([] { return false; }, 700); // the layers turn a little
    // A finger held so that the steering point sits beside the cursor, clear of the rings.
    const Vec2 aim = worldPositionOf(scene_, hack.hackCursor->cursor) + Vec2{-120, 0};
    shoot("Hacking-game", [&] {
        const Vec3 at = scene_.camera().worldToScreen(Vec3{aim.x, aim.y, 0});
        const double up = HackCursor::SteeringOffset(systemServices().dotsPerInch());
        scene_.input().setMouse(true, Vec2{at.x, at.y - up});
        waitFor([] { return false; }, 250); // on its way there
    });
    scene_.input().setMouse(false, Vec2{});
    hack.HackingSucceed();
    hack.InspectTarget();
    if (waitFor([&] { return hack.phase == HackPhase::LOAD_DATA; }, 5000)) {
        for (const auto& item : std::vector<ItemPtr>(hack.tgtMenu->items))
            if (item->ft && item->ft->name == std::optional<std::string>("Шифровка"))
                hack.tgtPick(item);
        shoot("Hacking-loot", {});
    }
    hack.SetPhase(HackPhase::SELECT_TARGET);
    return written;
}

} // namespace fb
