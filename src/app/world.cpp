#include "app/world.hpp"

#include "character/charmenu.hpp"
#include "character/scanner.hpp"
#include "inventory/editor.hpp"
#include "inventory/inventory.hpp"
#include "shell/mainmenu.hpp"
#include "shell/progress.hpp"
#include "shell/switcher.hpp"

namespace fb {

PlaceholderScreen::PlaceholderScreen(Scene& scene, const std::string& name, std::string caption)
    : SceneObject(scene, name, "qrc:/fieldbook/app/Placeholder.qml"), caption_(std::move(caption)) {}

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
    place(scene.create<Charmenu>("qrc:/fieldbook/screens/CharMenu.qml"));
    place(scene.create<MainMenu>("qrc:/fieldbook/screens/MainMenu.qml"));
    place(scene.create<Inventory>("qrc:/fieldbook/screens/Inventory.qml", &editor));
    place(scanner);
    place(scene.create<PlaceholderScreen>("Trade", "Сделки"));
    place(scene.create<PlaceholderScreen>("Hacking", "Взлом"));
    place(scene.create<PlaceholderScreen>("Skills", "Навыки"));
    place(scene.create<PlaceholderScreen>("TechScanner", "Управление щитом"));
    place(scene.create<PlaceholderScreen>("Quests", "Задания"));
    place(scene.create<PlaceholderScreen>("Healing", "Лечение"));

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
