// Drop-down lists opened over their screens, at the phone sizes: the list of options is drawn
// above everything else, so it is checked on its own.

#include "app/screenshots/shots.hpp"
#include "app/world.hpp"
#include "shell/switcher.hpp"

#include <QQuickItem>
#include <QQuickView>

namespace fb::shots {

namespace {

// Opens or closes the option list of a drop-down (its QML popup).
void setPopupOpen(QQuickItem* dropdown, bool open) {
    if (auto* popup = dropdown->property("popup").value<QObject*>())
        popup->setProperty("visible", open);
}

} // namespace

int dropdownShots(Scene& scene, World& world, const std::string& dir) {
    const std::pair<const char*, const char*> lists[] = {
        {"Hacking", "dTarget"}, {"Healing", "dLevel"}, {"CharMenu", "dRace"}};
    int written = 0;
    for (const auto& [screenName, itemName] : lists) {
        SceneObject* screen = world.screen(screenName);
        if (!screen || !screen->active() || !screen->hasCanvas())
            continue;
        QQuickItem* dropdown = screen->canvas().raw()->findChild<QQuickItem*>(itemName);
        if (!dropdown || !dropdown->isVisible())
            continue;
        world.switcher().FocusOn(*screen);
        waitFor([] { return false; }, 600);
        written += grabAtPhoneSizes(
            scene,
            [&] {
                // The screen fitted to the view's height, as grabObject() shows it; the list
                // opens where the control is at that moment.
                ViewCamera& camera = scene.camera();
                const Vec3 pos = camera.position();
                const double size = camera.orthographicSize();
                camera.moveTo(screen->position().xy());
                camera.setOrthographicSize(screen->rect().height * screen->localScale() / 2);
                setPopupOpen(dropdown, true);
                QImage img = scene.grab();
                setPopupOpen(dropdown, false);
                camera.setPosition(pos);
                camera.setOrthographicSize(size);
                return img;
            },
            dir + "/" + screenName + "-" + itemName + "-open");
    }
    return written;
}

} // namespace fb::shots
