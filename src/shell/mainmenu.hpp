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
