#include "app/world.hpp"

#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "healing/medscanner.hpp"
#include "hacking/hacking.hpp"
#include "inventory/editor.hpp"
#include "inventory/inventory.hpp"
#include "platform/ble/driver.hpp"
#include "platform/ble/simulated.hpp"
#include "quests/quests.hpp"
#include "shell/mainmenu.hpp"
#include "shell/progress.hpp"
#include "shell/switcher.hpp"
#include "skills/skills.hpp"
#include "shield/techscanner.hpp"
#include "trade/trade.hpp"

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

PlaceholderScreen::PlaceholderScreen(Scene& scene, const std::string& name, std::string caption)
    : SceneObject(scene, name, "qrc:/fieldbook/app/Placeholder.qml"), caption_(std::move(caption)) {
}

void PlaceholderScreen::Start() {
    find<Text>("Title").setText(caption_);
}

Vec3 World::slot(int n) {
    return Vec3{600.0 * n, 0, 0};
}

World::World(Scene& scene, const RunConfig& config, SettingsStore& settings, SecretStore& secrets)
    : scene_(scene) {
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

    QrCameraSettings camera;
    camera.source = config.cameraSource;
    camera.imageFirst = config.cameraFirst;
    auto& scanner =
        scene.create<Scanner>("qrc:/fieldbook/screens/Scanner.qml", defaultScannerPlatform(camera));

    // The editor opens over any screen; the overlay made last stays above it.
    auto& editor = scene.create<Editor>("qrc:/fieldbook/screens/Editor.qml");

    int n = 0;
    auto place = [&](SceneObject& s) {
        s.setPosition(slot(n++));
        s.setStretchToViewAspect(true);
        screens_.push_back(&s);
    };
    auto& charmenu = scene.create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml");
    place(charmenu);
    place(scene.create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml"));
    place(scene.create<Inventory>("qrc:/fieldbook/screens/Inventory.qml", &editor));
    place(scanner);
    place(scene.create<Trade>("qrc:/fieldbook/screens/Trade.qml"));
    auto& hacking = scene.create<Hacking>("qrc:/fieldbook/screens/Hacking.qml");
    place(hacking);
    // A lock's hack action starts the game on the hacking screen.
    charmenu.hacking = &hacking;
    charmenu.startLockHack = [&hacking](int lock) { hacking.StartLockHack(lock); };
    place(scene.create<Skills>("qrc:/fieldbook/screens/Skills.qml"));
    place(
        scene.create<TechScannerControl>("qrc:/fieldbook/screens/TechScanner.qml",
                                         defaultTechScannerPlatform(makeBleStack(scene, config))));
    place(scene.create<Quests>("qrc:/fieldbook/screens/Quests.qml"));
    place(scene.create<MedScanner>("qrc:/fieldbook/screens/Healing.qml"));

    auto& progress = scene.create<Progress>("qrc:/fieldbook/screens/MenuProgress.qml");
    screens_.push_back(&progress);
    scene.create<debug>(progress);

    switcher_->Screens = screens_;
    // The view starts on the main menu; the startup decides whether to move it.
    scene.camera().moveTo(slot(1).xy());
    scene.camera().setOrthographicSize(scene.camera().pixelHeight() / 2);
}

World::~World() = default;

SceneObject* World::screen(const std::string& name) const {
    for (auto* s : screens_) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

} // namespace fb
