#include "app/screenshots.hpp"

#include "app/world.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"
#include "skills/skills.hpp"
#include "shield/techscanner.hpp"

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
    // The skills screen's lists on a small and a large phone: the skills of the character's
    // classes, the levels of its hacking skill, the cross classes, and the class choice a new
    // character starts with (shown here for the logged-in character's transitions).
    if (auto* skills = dynamic_cast<Skills*>(world_.screen("Skills"));
        demoLogin_ && skills && skills->active() &&
        skills->ModeNowId == Skills::MODE_SKILL_SELECT) {
        world_.switcher().FocusOn(*skills);
        const auto pick = [skills](const std::function<bool(const ItemBase&)>& which) {
            for (const auto& item : skills->menu->items) {
                if (item && which(*item)) {
                    skills->menu->OnClick(item);
                    return;
                }
            }
        };
        const auto skillList = [skills] { skills->ChangeMode(Skills::MODE_SKILL_SELECT); };
        const std::pair<const char*, std::function<void()>> lists[] = {
            {"skills", skillList},
            {"levels", [&pick] { pick([](const ItemBase& i) { return i.Name() == "Hack"; }); }},
            {"crossclasses",
             [&] {
                 skillList();
                 pick([](const ItemBase& i) { return dynamic_cast<const ItemAddCrossClass*>(&i); });
             }},
            {"classes", [skills] { skills->ChangeMode(Skills::MODE_CLASS_SELECT); }},
        };
        for (const auto& [w, h] : {std::pair{360, 640}, std::pair{540, 960}}) {
            scene_.resize(w, h);
            for (const auto& [name, show] : lists) {
                show();
                // Level details may still be on their way.
                waitFor([&] { return world_.store().cl().pending() == 0; }, 5000);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*skills);
                const std::string file = dir_ + "/Skills-" + name + "-" + std::to_string(w) + "x" +
                                         std::to_string(h) + ".png";
                if (!img.isNull() && img.save(QString::fromStdString(file)))
                    ++written;
            }
        }
        skillList();
        scene_.resize(540, 960);
        waitFor([] { return false; }, 100);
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
    // The shield screen on simulated props: the shields nearby, then one connected, at a small
    // and a tall phone size.
    if (auto* shield = dynamic_cast<TechScannerControl*>(world_.screen("TechScanner"));
        shield && shield->active() && shield->stack() && shield->stack()->simulated()) {
        const int width =
            scene_.camera().pixelWidth() > 0 ? int(scene_.camera().pixelWidth()) : 540;
        const int height =
            scene_.camera().pixelHeight() > 0 ? int(scene_.camera().pixelHeight()) : 960;
        auto shoot = [&](const std::string& what) {
            for (auto [w, h] : {std::pair{360, 640}, std::pair{1080, 2340}}) {
                scene_.resize(w, h);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*shield);
                const std::string path = dir_ + "/TechScanner-" + what + "-" + std::to_string(w) +
                                         "x" + std::to_string(h) + ".png";
                if (!img.isNull() && img.save(QString::fromStdString(path)))
                    ++written;
            }
            scene_.resize(width, height);
        };
        world_.switcher().FocusOn(*shield);
        shield->StartScan();
        waitFor([&] { return shield->menu->items.size() >= 2; }, 5000);
        shoot("list");
        if (!shield->menu->items.empty()) {
            shield->SetObject(shield->menu->items.front());
            waitFor(
                [&] {
                    for (const auto& c : shield->BLEChars) {
                        if (c->Field->text().empty())
                            return false;
                    }
                    return true;
                },
                10000);
            shoot("connected");
        }
        shield->Suspend();
    }
    log::info("Screenshots written: " + std::to_string(written));
    return written > 0 ? 0 : 1;
}

} // namespace fb
