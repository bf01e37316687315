#include "app/screenshots.hpp"

#include "app/demo.hpp"
#include "app/world.hpp"
#include "healing/medscanner.hpp"
#include "character/scanner.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "quests/quests.hpp"
#include "hacking/hacking.hpp"
#include "inventory/editor.hpp"
#include "platform/log.hpp"
#include "platform/physics/physics.hpp"
#include "platform/system.hpp"
#include "shell/switcher.hpp"
#include "skills/skills.hpp"
#include "shield/techscanner.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QMouseEvent>
#include <QQuickView>
#include <QTcpServer>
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

// ---- Where the app stands, and the scanner's torch ---------------------------------------------

// The phone sizes these shots are taken at.
constexpr std::pair<int, int> kPhoneSizes[] = {{360, 640}, {1080, 2340}};

// Saves grab() at each phone size as <path>-<w>x<h>.png and puts the window's size back.
int grabAtPhoneSizes(Scene& scene, const std::function<QImage()>& grab, const std::string& path) {
    int written = 0;
    const QSize size = scene.view().size();
    for (const auto& [w, h] : kPhoneSizes) {
        scene.resize(w, h);
        waitFor([] { return false; }, 300);
        const QImage img = grab();
        const std::string file = path + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        if (!img.isNull() && img.save(QString::fromStdString(file)))
            ++written;
    }
    scene.resize(size.width(), size.height());
    waitFor([] { return false; }, 100);
    return written;
}

// A press and a release at a point of the window, as a finger's tap arrives.
void tapWindowAt(QQuickWindow& window, Vec2 at) {
    const QPointF p(at.x, at.y);
    QMouseEvent press(QEvent::MouseButtonPress, p, window.mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, window.mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

// The top line and the error panel after a character load that found no server, then after
// "Повторить" sent it again and the server answered. The failure goes through the real client:
// for that one request the store's host is a loopback port that nobody listens on.
int retryShots(Scene& scene, World& world, const std::string& dir) {
    DataStorage& store = world.store();
    SceneObject* overlay = world.screen("MenuProgress");
    if (!overlay || !store.player.get() || store.servres.empty())
        return 0;
    if (SceneObject* menu = world.screen("MainMenu"))
        world.switcher().FocusOn(*menu);
    // No deal on show: the trade screen's refresh of it would answer in between and change the
    // top line.
    store.lastDeal.forceSet(0);
    store.msgText.forceSet(std::nullopt);
    store.msgAction.forceSet(nullptr);
    std::uint16_t closedPort = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            closedPort = probe.serverPort();
    }
    if (closedPort == 0)
        return 0;
    const std::string host = store.servres.front();
    store.servres.front() = "127.0.0.1:" + std::to_string(closedPort);
    store.LoadCharacterData();
    const auto failed = [&] {
        const RequestStatus& st = store.requestStatus.get();
        return st.any && !st.reached && st.what == "Загрузка персонажа" && store.CanRetry() &&
               store.msgText.get().has_value();
    };
    const bool gotFailure = waitFor(failed, 10000);
    store.servres.front() = host;
    if (!gotFailure) {
        log::warning("Screenshots: the request to a closed port did not fail in time");
        return 0;
    }
    int written = grabAtPhoneSizes(
        scene, [&] { return scene.grab(); }, dir + "/Overlay-failed");

    const Button retry = overlay->find<Button>("ScrollRetry");
    tapWindowAt(scene.view(), retry.windowCenter());
    const bool answered = waitFor(
        [&] {
            const RequestStatus& st = store.requestStatus.get();
            return st.ok && st.what == "Загрузка персонажа" && !store.CanRetry();
        },
        10000);
    if (!answered) {
        log::warning("Screenshots: the retried request was not answered in time");
        return written;
    }
    written += grabAtPhoneSizes(
        scene, [&] { return scene.grab(); }, dir + "/Overlay-retried");
    return written;
}

// The picture source, with a lamp it only claims to have: the source has none, and the shot of
// the scanner's torch control needs a camera that reports one.
class TorchForShot final : public QrCameraReader {
public:
    explicit TorchForShot(std::unique_ptr<QrCameraReader> source) : source_(std::move(source)) {}
    void play() override { source_->play(); }
    void stop() override { source_->stop(); }
    bool isPlaying() const override { return source_->isPlaying(); }
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    int videoRotationAngle() const override { return source_->videoRotationAngle(); }
    bool videoVerticallyMirrored() const override { return source_->videoVerticallyMirrored(); }
    void showIn(const Image& image) override { source_->showIn(image); }
    const std::vector<std::uint8_t>* centerSquare(int& side) override {
        return source_->centerSquare(side);
    }
    const std::vector<std::uint8_t>* centerSquareGrey(int& side) override {
        return source_->centerSquareGrey(side);
    }
    std::string sourceDescription() const override { return source_->sourceDescription(); }
    bool canSkip() const override { return source_->canSkip(); }
    void skip() override { source_->skip(); }
    bool hasTorch() const override { return true; }
    bool torchOn() const override { return on_; }
    void setTorch(bool on) override { on_ = on; }

private:
    std::unique_ptr<QrCameraReader> source_;
    bool on_ = false;
};

// The scanner at work with its torch control, on the picture source wrapped in TorchForShot.
int torchShots(Scene& scene, World& world, const std::string& dir) {
    SceneObject* s = world.screen("Scanner");
    if (!s || !Scanner::hasInstance())
        return 0;
    Scanner& scanner = Scanner::getInstance();
    const ScannerPlatform::ReaderFactory original = scanner.readerFactory();
    if (!original)
        return 0;
    scanner.setReaderFactory([original]() -> std::unique_ptr<QrCameraReader> {
        auto source = original();
        if (!source)
            return nullptr;
        return std::make_unique<TorchForShot>(std::move(source));
    });
    world.store().lastDeal.forceSet(0); // no deal refreshing behind the scanner
    world.store().msgText.forceSet(std::nullopt);
    world.switcher().FocusOn(*s);
    // A request for a type no picture has keeps the scan going.
    scanner.RequestQR('z', [](int) {});
    int written = 0;
    if (waitFor([&] { return scanner.bTorch.visibleInTree(); }, 3000))
        written = grabAtPhoneSizes(
            scene, [&] { return scene.grabObject(*s); }, dir + "/Scanner-torch");
    else
        log::warning("Screenshots: the scanner did not offer the torch");
    scanner.StopScan();
    scanner.setReaderFactory(original);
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
    // The hacking game running against Орма, then the loot of the won game, on two phones.
    if (auto* hack = dynamic_cast<Hacking*>(world_.screen("Hacking"));
        demoLogin_ && hack && hack->active()) {
        written += shootHacking(*hack);
    }
    // A deal on show: the demo's trading partner answers an offer of parts and credits.
    if (demoLogin_) {
        SceneObject* trade = world_.screen("Trade");
        if (trade && trade->active()) {
            world_.switcher().FocusOn(*trade);
            store.CreateDeal(kDemoPartnerCharacter, 0);
            if (waitFor([&] { return store.lastDeal.get() != 0; }, 5000)) {
                const auto deal = store.DealOnShow();
                DealOperationDesc parts;
                parts.deal = deal->pk;
                parts.buyer = kDemoPartnerCharacter;
                parts.operation = "Trade";
                parts.feature = 22;
                parts.amount = 2;
                store.AddDealOperation(parts);
                DealOperationDesc pay = parts;
                pay.feature = 10;
                pay.amount = 50;
                store.AddDealOperation(pay);
                // The screen re-reads the deal by itself; the partner offers back meanwhile.
                waitFor(
                    [&] {
                        const auto d = store.DealOnShow();
                        return d && d->operations && d->operations->size() >= 3;
                    },
                    8000);
                waitFor([] { return false; }, 300);
                const QImage img = scene_.grabObject(*trade);
                if (!img.isNull() && img.save(QString::fromStdString(dir_ + "/Trade-deal.png")))
                    ++written;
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
    if (demoLogin_)
        written += questAndHealingShots(scene_, world_, dir_);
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
    if (demoLogin_)
        written += retryShots(scene_, world_, dir_);
    written += torchShots(scene_, world_, dir_);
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
