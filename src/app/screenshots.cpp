#include "app/screenshots.hpp"

#include "app/world.hpp"
#include "healing/medscanner.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "quests/quests.hpp"
#include "shell/switcher.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickView>
#include <QThread>

#include <functional>
#include <utility>
#include <vector>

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

// Saves the canvas at the window's size and at a small phone's 360 x 640.
int grabBoth(Scene& scene, const SceneObject& s, const std::string& path) {
    int written = 0;
    QImage img = scene.grabObject(s);
    if (!img.isNull() && img.save(QString::fromStdString(path + ".png")))
        ++written;
    const QSize size = scene.view().size();
    scene.resize(360, 640);
    waitFor([] { return false; }, 300);
    img = scene.grabObject(s);
    if (!img.isNull() && img.save(QString::fromStdString(path + "-360x640.png")))
        ++written;
    scene.resize(size.width(), size.height());
    waitFor([] { return false; }, 100);
    return written;
}

// The medic of the demo world with her first quest open, and a game on the hardest level with
// a few pairs found and two cards face up.
int questAndHealingShots(Scene& scene, World& world, const std::string& dir) {
    DataStorage& store = world.store();
    int written = 0;
    store.RequestCookie(4, "4444");
    // A second login brings the new player; her character is asked for here.
    waitFor([&] { return store.player.get() && store.player.get()->pk == 4; }, 20000);
    store.LoadCharacterData();
    waitFor(
        [&] {
            const auto c = store.character.get();
            return c && c->name == OptText("Сэль") && store.transitions.contains("Quest-1");
        },
        20000);
    store.msgText.forceSet(std::nullopt);
    if (auto* quests = dynamic_cast<Quests*>(world.screen("Quests")); quests && quests->menu) {
        world.switcher().FocusOn(*quests);
        waitFor([] { return false; }, 300);
        written += grabBoth(scene, *quests, dir + "/Quests-list");
        if (!quests->menu->items.empty()) {
            quests->menu->OnClick(quests->menu->items.front());
            waitFor(
                [&] { return quests->ShowField.text().find("Идентификатор") != std::string::npos; },
                5000);
        }
        waitFor([] { return false; }, 300);
        written += grabBoth(scene, *quests, dir + "/Quests-quest");
        quests->CloseFunc();
    }
    if (auto* med = dynamic_cast<MedScanner*>(world.screen("Healing")); med && !med->bStarted) {
        world.switcher().FocusOn(*med);
        med->dLevel.setSelectedIndex(2);
        med->Heal();
        std::vector<std::vector<std::pair<int, int>>> cells(30);
        for (int x = 0; x < med->Level.MaxX; ++x)
            for (int y = 0; y < med->Level.MaxY; ++y)
                cells[static_cast<std::size_t>(med->data[x][y].imgnum)].push_back({x, y});
        for (std::size_t p = 0; p < 6; ++p)
            for (const auto& [x, y] : cells[p])
                med->Clicked(x, y);
        med->Clicked(cells[7][0].first, cells[7][0].second);
        med->Clicked(cells[9][0].first, cells[9][0].second);
        waitFor([] { return false; }, 200);
        written += grabBoth(scene, *med, dir + "/Healing-level2");
    }
    return written;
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
        store.ShowMessage("Применить панацелин к себе?");
        waitFor([] { return false; }, 300);
        const QImage img = scene_.grab();
        if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Overlay-messages.png")))
            ++written;
        store.msgText.forceSet(std::nullopt);
        store.msgAction.forceSet(nullptr);
    }
    if (demoLogin_)
        written += questAndHealingShots(scene_, world_, dir_);
    log::info("Screenshots written: " + std::to_string(written));
    return written > 0 ? 0 : 1;
}

} // namespace fb
