/*
 * Builds the ring of menu buttons. Start fills the entry list once from the configuration
 * switches; UpdateMenu then runs on character notifications, removes the old buttons and clones
 * new ones from the hidden template for the entries whose condition holds. The size of the ring
 * comes from menuRingFor, which is plain arithmetic and touches no widget.
 */
#include "shell/mainmenu.hpp"

#include "shell/switcher.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fb {

namespace {
// Room kept free on both sides of the ring, and between two neighbours.
constexpr double kRingMargin = 16;
constexpr double kRingGap = 8;
} // namespace

// Twelve entries with radius 100, diameter 60, width 300 and gap 8: s is about 0.259 and the chord
// 51.8 is less than 68, so d = floor(69.6 / 1.259) = 55 and the radius becomes 122.5.
MenuRing menuRingFor(std::size_t n, double radius, double diameter, double width, double gap) {
    // One button has no neighbour: sin(pi) would make the chord about 0 and d negative, and n = 0
    // would divide by zero.
    if (n < 2)
        return {radius, diameter};
    // Neighbours' centres are a chord 2 r sin(pi / n) apart.
    const double s = std::sin(std::numbers::pi / static_cast<double>(n));
    if (2 * radius * s >= diameter + gap)
        return {radius, diameter};
    // The largest button with 2r + d = width and 2r sin(pi / n) = d + gap.
    const double d = std::min(diameter, std::floor((width * s - gap) / (1 + s)));
    return {std::max(radius, (width - d) / 2), d};
}

void MainMenuElement::Hide() {
    click.dispose();
    if (button) {
        button->destroy();
        button.reset();
    }
}

MainMenu::MainMenu(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "MainMenu", qmlSource) {}

void MainMenu::AddElement(std::string name, std::function<void()> act,
                          std::function<bool(const CharacterDesc&)> SetAct) {
    MainMenuElement e;
    e.Name = std::move(name);
    e.action = std::move(act);
    e.GetActive = std::move(SetAct);
    elements.push_back(std::move(e));
}

void MainMenu::Start() {
    pDataStore = &DataStorage::GetInstance();
    pSwitcher = &Switcher::GetInstance();
    Template = find<Button>("Template");
    Template.hide();

    const _Configuration& cfg = pDataStore->Configuration;
    Switcher* sw = pSwitcher;
    // The name is looked up at the tap, so a screen need not exist yet when the menu is filled.
    auto focus = [sw](const char* screen) { return [sw, screen] { sw->FocusOn(screen); }; };
    AddElement("Личная карточка", focus("CharMenu"));
    if (cfg.bIsTrade)
        AddElement("Сделки", focus("Trade"));
    if (cfg.bIsHacking)
        AddElement("Взлом", focus("Hacking"),
                   [](const CharacterDesc& c) { return c.isFeature("Skill", "Hack1"); });
    AddElement("Инвентарь", focus("Inventory"));
    if (cfg.bIsSkiils)
        AddElement("Навыки", focus("Skills"));
    AddElement("Сканировать QR", focus("Scanner"));
    if (cfg.bIsShield)
        AddElement("Управление щитом", focus("TechScanner"));
    DataStorage* ds = pDataStore;
    AddElement("Обновить", [ds] { ds->LoadCharacterData(); });
    // Quests and healing have no switch of their own: always in the ring, after the others.
    AddElement("Задания", focus("Quests"));
    AddElement("Лечение", focus("Healing"));

    // Comes after the last AddElement, since UpdateMenu works on the whole list.
    characterSub_ =
        pDataStore->character.subscribe([this](const CharacterPtr& c) { UpdateMenu(c); });
}

void MainMenu::UpdateMenu(const CharacterPtr& c) {
    std::vector<MainMenuElement*> visible;
    for (auto& e : elements) {
        // Entries that stay visible lose their button too, because angle and size depend on how
        // many are shown.
        e.Hide();
        if (!e.GetActive || (c && e.GetActive(*c)))
            visible.push_back(&e);
    }
    const std::size_t n = visible.size();
    const double width = Template.parent().width() - 2 * kRingMargin;
    const MenuRing ring = menuRingFor(n, Template.anchoredPosition().length(), Template.width(),
                                      width, kRingGap);
    const double r = ring.radius;
    double t = 0;
    for (MainMenuElement* e : visible) {
        // The first entry sits at (0, r); with four entries the second has t = 0.25 and sits at
        // (r, 0).
        const double angle = t * 2 * std::numbers::pi;
        auto b = Template.cloneUnder<Button>(Template.parent());
        b.setSize(ring.diameter, ring.diameter);
        b.setAnchoredPosition(Vec2{r * std::sin(angle), r * std::cos(angle)});
        b.setCaption(e->Name);
        b.setName("MenuButton-" + e->Name);
        auto action = e->action;
        e->click = b.onClick([action] { action(); });
        e->button = b;
        b.show();
        t += 1.0 / static_cast<double>(n);
    }
}

} // namespace fb
