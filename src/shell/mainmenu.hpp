#pragma once

// The main menu: a ring of buttons, one per entry. Which entries exist is fixed at start by the
// feature switches; which are shown is decided again for every published character.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class Switcher;

// The ring's size for n entries: the template's radius and button size while neighbours keep
// `gap` between them; for more entries the ring grows and the buttons shrink together so that
// it still fits `width` (the canvas less its margins) with that gap.
struct MenuRing {
    double radius = 0;
    double diameter = 0;
};
MenuRing menuRingFor(std::size_t n, double radius, double diameter, double width, double gap);

struct MainMenuElement {
    std::string Name;
    std::function<void()> action;
    // When set, the entry is shown only for a present character that satisfies it.
    std::function<bool(const CharacterDesc&)> GetActive;
    std::optional<Button> button;
    Subscription click;

    void Hide();
};

class MainMenu : public SceneObject {
public:
    MainMenu(Scene& scene, const std::string& qmlSource);

    void Start() override;
    bool WantsFrames() const override { return false; }

    void AddElement(std::string name, std::function<void()> act,
                    std::function<bool(const CharacterDesc&)> SetAct = {});
    void UpdateMenu(const CharacterPtr& c);

    Button Template;
    DataStorage* pDataStore = nullptr;
    Switcher* pSwitcher = nullptr;
    std::vector<MainMenuElement> elements;

private:
    Subscription characterSub_;
};

} // namespace fb
