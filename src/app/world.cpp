#include "app/world.hpp"

#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "common/tr.hpp"
#include "hacking/hacking.hpp"
#include "healing/medscanner.hpp"
#include "inventory/editor.hpp"
#include "inventory/inventory.hpp"
#include "platform/ble/driver.hpp"
#include "platform/ble/simulated.hpp"
#include "quests/quests.hpp"
#include "shell/mainmenu.hpp"
#include "shell/progress.hpp"
#include "shell/switcher.hpp"
#include "shield/techscanner.hpp"
#include "skills/skills.hpp"
#include "trade/trade.hpp"
#include "trade/trade_actions.hpp"

#include <QQuickItem>
#include <QTimer>

#include <cmath>
#include <utility>

namespace fb {

namespace {

// The shield screen's stack: the adapter, or simulated props whose current values change on
// their own, run on the scene's clock.
std::shared_ptr<ble::BleCentral> makeBleStack(Scene& scene, const RunConfig& config) {
    if (config.ble != "sim")
        return ble::makeQtBleCentral();
    auto sim = std::make_shared<ble::SimulatedBle>(ble::SimulatedBle::demoProps());
    sim->setLiveValues(3.0);
    scene.create<ble::StackDriver>(sim);
    return sim;
}

} // namespace

// Makes the screens the camera can see, before the frame that shows them is drawn: the one the
// view starts on, and the neighbours a drag brings into view before they were made.
class World::ScreenMaker : public SceneObject {
public:
    ScreenMaker(Scene& scene, World& world) : SceneObject(scene, "ScreenMaker"), world_(world) {}
    void Update() override { world_.buildInView(); }
    bool WantsFrames() const override { return false; }

private:
    World& world_;
};

const char* const World::kUprightOnly = trNoop("World", "Держите телефон вертикально");

Vec3 World::slot(int n) {
    return Vec3{600.0 * n, 0, 0};
}

World::World(Scene& scene, const RunConfig& config, SettingsStore& settings, SecretStore& secrets)
    : scene_(scene), codes_(std::make_shared<CodeActions>()) {
    scene.clock().setFixedDeltaTime(config.fixedStep);

    DataStorage::Options o;
    o.apiHost = config.apiHost;
    o.cookieDomain = config.cookieDomain;
    o.http.extraCaFile = config.caFile;
    o.configuration = config.switches;
    store_ = std::make_unique<DataStorage>(o, settings, secrets);

    // Singletons first, so every screen finds them at its start.
    switcher_ = &scene.create<Switcher>();
    switcher_->Acceleration = config.Acceleration;
    switcher_->fAutoZoomSpeed = config.fAutoZoomSpeed;
    switcher_->BuildScreen = [this](const std::string& name) { return screen(name); };

    addScreens(config);
    registerCodeActions();

    // The character menu is made at once: the first frame may show its login. The screen the
    // first frame shows is made as the view settles on it (the main menu for a player whose
    // login is kept); the scanner when a screen first asks for it.
    SceneObject& charmenu = build(*entry("CharMenu"));
    Scanner::setMaker([this] { screen("Scanner"); });
    Editor::setMaker([this] { editor(); });
    scene.create<ScreenMaker>(*this);
    progress_ = &scene.create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
    scene.create<debug>(*progress_);
    publish();

    // A phone turned on its side keeps the upright layout, turned with the phone; the top line
    // says so whenever it is turned, and when it is upright again gives back the line it had,
    // unless something newer has been said since.
    auto sayUpright = [this](bool turned) {
        const std::string upright = trc("World", kUprightOnly);
        if (turned) {
            if (store_->msgProgress.get() != upright)
                beforeTurn_ = store_->msgProgress.get();
            store_->msgProgress.forceSet(upright);
        } else if (store_->msgProgress.get() == upright) {
            store_->msgProgress.forceSet(beforeTurn_);
        }
    };
    turned_ = scene.onTurnedChanged(sayUpright);
    sayUpright(scene.turned());

    // The view starts on the main menu; the startup decides whether to move it. It starts
    // fitted to the screens' height (all have the character menu's), so the first frame on a
    // long phone is not a zoomed-out row that then closes in.
    scene.camera().moveTo(slot(1).xy());
    const double fitted = charmenu.rect().height * charmenu.localScale() / 2;
    scene.camera().setOrthographicSize(fitted > 0 ? fitted : scene.camera().pixelHeight() / 2);
}

void World::addScreens(const RunConfig& config) {
    Scene& scene = scene_;
    QrCameraSettings camera;
    camera.source = config.cameraSource;
    camera.imageFirst = config.cameraFirst;

    // The row, in world order. A maker may ask for another screen it needs; none asks for one
    // that asks back.
    auto add = [this](std::string name, std::function<SceneObject&()> make) {
        row_.push_back({std::move(name), std::move(make), nullptr});
    };
    add("CharMenu", [this, &scene]() -> SceneObject& {
        auto& charmenu = scene.create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml");
        // A lock's hack action starts the game on the hacking screen, made when first needed.
        charmenu.hacking = [this] { return screen("Hacking"); };
        charmenu.startLockHack = [this](int lock) {
            if (auto* h = dynamic_cast<Hacking*>(screen("Hacking")))
                h->StartLockHack(lock);
        };
        return charmenu;
    });
    add("MainMenu", [&scene]() -> SceneObject& {
        return scene.create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml");
    });
    add("Inventory", [this, &scene]() -> SceneObject& {
        return scene.create<Inventory>("qrc:/fieldbook/screens/Inventory.qml", &editor());
    });
    add("Scanner", [this, &scene, camera]() -> SceneObject& {
        return scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml",
                                     defaultScannerPlatform(camera), codes_);
    });
    add("Trade", [&scene]() -> SceneObject& {
        return scene.create<Trade>("qrc:/fieldbook/screens/Trade.qml");
    });
    add("Hacking", [&scene]() -> SceneObject& {
        return scene.create<Hacking>("qrc:/fieldbook/screens/Hacking.qml");
    });
    add("Skills", [&scene]() -> SceneObject& {
        return scene.create<Skills>("qrc:/fieldbook/screens/Skills.qml");
    });
    add("TechScanner", [&scene, config]() -> SceneObject& {
        return scene.create<TechScannerControl>(
            "qrc:/fieldbook/screens/TechScanner.qml",
            defaultTechScannerPlatform(makeBleStack(scene, config)));
    });
    add("Quests", [&scene]() -> SceneObject& {
        return scene.create<Quests>("qrc:/fieldbook/screens/Quests.qml");
    });
    add("Healing", [&scene]() -> SceneObject& {
        return scene.create<MedScanner>("qrc:/fieldbook/screens/Healing.qml");
    });
}

void World::registerCodeActions() {
    // Every subsystem's actions are known before any screen or the scanner is made; an action
    // makes its screen when it runs. The player's own come first: for a person's code "Добавить
    // контакт" is offered before "Новая сделка".
    Charmenu::QRActions(*codes_, [this] { return dynamic_cast<Charmenu*>(screen("CharMenu")); });
    RegisterTradeActions(*codes_, store_->Configuration,
                         [this] { return dynamic_cast<Trade*>(screen("Trade")); });
    Quests::QRActions(*codes_, [this] { return dynamic_cast<Quests*>(screen("Quests")); });
}

World::~World() {
    // The scene and its screens may outlive the world: nothing they keep may call back in.
    Scanner::setMaker({});
    Editor::setMaker({});
    switcher_->BuildScreen = {};
    if (auto* charmenu = dynamic_cast<Charmenu*>(entry("CharMenu")->object)) {
        charmenu->hacking = {};
        charmenu->startLockHack = {};
    }
    // A scanner left behind offers nothing that would reach back into the world.
    codes_->clear();
}

const World::Entry* World::entry(const std::string& name) const {
    for (const auto& e : row_) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

World::Entry* World::entry(const std::string& name) {
    return const_cast<Entry*>(std::as_const(*this).entry(name));
}

void World::startIfRunning() {
    // Made after the scene started, it starts at once, so that what asked for it finds it as a
    // started object would be (subscribed, its switches applied).
    if (switcher_->started())
        scene_.start();
}

SceneObject& World::build(Entry& e) {
    if (e.object)
        return *e.object;
    SceneObject& s = e.make();
    e.object = &s;
    s.setPosition(slot(static_cast<int>(&e - row_.data())));
    s.setStretchToViewAspect(true);
    publish();
    startIfRunning();
    scene_.wake();
    return s;
}

Editor& World::editor() {
    if (!editor_) {
        // The editor opens over any screen, under the overlay's top line and messages.
        editor_ = &scene_.create<Editor>("qrc:/fieldbook/screens/Editor.qml");
        if (progress_ && editor_->hasCanvas() && progress_->hasCanvas())
            editor_->canvas().raw()->stackBefore(progress_->canvas().raw());
        startIfRunning();
    }
    return *editor_;
}

void World::publish() {
    screens_.clear();
    for (auto& e : row_) {
        if (e.object)
            screens_.push_back(e.object);
    }
    if (progress_)
        screens_.push_back(progress_);
    switcher_->Screens = screens_;
}

const std::vector<SceneObject*>& World::screens() {
    buildRest();
    return screens_;
}

SceneObject* World::screen(const std::string& name) {
    if (progress_ && name == progress_->name())
        return progress_;
    Entry* e = entry(name);
    return e ? &build(*e) : nullptr;
}

bool World::built(const std::string& name) const {
    if (const Entry* e = entry(name))
        return e->object != nullptr;
    return progress_ && name == progress_->name();
}

void World::buildInView() {
    // Once the whole row is made (the overlay follows it in screens_) there is nothing to look for.
    if (screens_.size() > row_.size())
        return;
    const ViewCamera& cam = scene_.camera();
    const double ppu = cam.pixelsPerUnit();
    if (!(ppu > 0))
        return;
    // A screen not made yet is taken as filling its whole slot.
    const double reach = slot(1).x / 2 + cam.pixelWidth() / 2 / ppu;
    for (auto& e : row_) {
        if (!e.object && std::abs(slot(static_cast<int>(&e - row_.data())).x -
                                  cam.position().x) < reach)
            build(e);
    }
}

void World::buildRest() {
    for (auto& e : row_)
        build(e);
}

void World::buildRestInBackground() {
    if (background_)
        return;
    background_ = std::make_unique<QTimer>();
    background_->setInterval(0);
    QObject::connect(background_.get(), &QTimer::timeout, [this] {
        for (auto& e : row_) {
            if (!e.object) {
                build(e);
                return;
            }
        }
        background_->stop();
    });
    background_->start();
}

} // namespace fb
