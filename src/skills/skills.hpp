#pragma once

// The skills screen: where a player spends experience. One list, built by the current mode:
// the choice of a main class, the skills the character's classes teach, the levels of one
// skill with their costs and reasons, the choice of cross classes, or (with the simple-skills
// switch) a read-only list of the skills the character has. Every purchase is a transition
// applied on the server; the screen follows the character record the store publishes after it.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "common/tr.hpp"
#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"
#include "skills/skilltransitionname.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fb {

class Skills;
class Switcher;

// One way of filling the screen's list.
class SkillMode {
public:
    explicit SkillMode(Skills& owner) : skills(owner) {}
    virtual ~SkillMode();
    SkillMode(const SkillMode&) = delete;
    SkillMode& operator=(const SkillMode&) = delete;

    // One-time set-up after every mode exists.
    virtual void Init() {}
    // The items the list shows in this mode.
    virtual std::vector<ItemPtr> GetList() = 0;
    // The mode becomes current, or is entered anew: writes the header.
    virtual void OnEnter() = 0;
    // Another mode takes over.
    virtual void OnEnd() {}
    // A tap on one of the list's items while this mode is current.
    virtual void Pick(const ItemPtr& item) = 0;
    // Whether a change of the transition `name` concerns this mode's list.
    virtual bool isMyTransition(const std::string& name) = 0;

    Skills& skills;
};

// A class-selection transition ("SelectClass-…", "SelectCrossClass-…").
class ItemClass : public ItemBase {
public:
    ItemClass(std::string key, TransitionPtr t) : trans(std::move(t)), key_(std::move(key)) {}
    void Label() override;
    void OnClick() override {}
    // The transition's key.
    std::string Name() const override { return key_; }

    TransitionPtr trans;

private:
    std::string key_;
};

// A skill of the skill list, made from the first of its level keys.
class ItemSkill : public ItemBase {
public:
    ItemSkill(SkillTransitionName n, std::string key) : sName(std::move(n)), Key(std::move(key)) {}
    void Label() override;
    void OnClick() override {}
    std::string Name() const override { return sName.Skill; }

    SkillTransitionName sName;
    // The key exactly as the server listed it: the look-up goes by this, not by the composed
    // key, which differs for a level part such as "03".
    std::string Key;
};

// The last entry of the skill list: opens the cross-class choice.
class ItemAddCrossClass : public ItemBase {
public:
    void Label() override;
    void OnClick() override {}
};

// One level of the chosen skill.
class ItemLevel : public ItemBase {
public:
    ItemLevel(SkillTransitionName n, std::string key) : sName(std::move(n)), Key(std::move(key)) {}
    void Label() override;
    void OnClick() override {}
    std::string Name() const override { return sName.Name; }
    // The key the level is looked up and bought under: the server's own.
    const std::string& TransitionName() const { return Key; }
    std::int32_t Level() const { return sName.Level; }

    SkillTransitionName sName;
    std::string Key;
    std::vector<std::string> UnavaResons;
    bool Avalible = false;
    std::int32_t Exp = 0;
    // Whether the transition's details have reached this item.
    bool Loaded = false;
};

// Orders level items by level; anything else compares equal. Returns <0, 0 or >0.
int ItemsComparer(const ItemPtr& a, const ItemPtr& b);

class ModeClassSelect : public SkillMode {
public:
    using SkillMode::SkillMode;
    std::vector<ItemPtr> GetList() override;
    void OnEnter() override;
    void Pick(const ItemPtr& item) override;
    bool isMyTransition(const std::string& name) override;
};

class ModeSkillsSelect : public SkillMode {
public:
    using SkillMode::SkillMode;
    std::vector<ItemPtr> GetList() override;
    void OnEnter() override;
    void Pick(const ItemPtr& item) override;
    bool isMyTransition(const std::string& name) override;

    std::set<std::string> SkillsNames;
};

class ModeLevelSelect : public SkillMode {
public:
    explicit ModeLevelSelect(Skills& owner);
    void Init() override;
    std::vector<ItemPtr> GetList() override;
    void OnEnter() override;
    void OnEnd() override;
    void Pick(const ItemPtr& item) override;
    bool isMyTransition(const std::string& name) override;

    // Availability, reasons and cost of one level from its transition's details.
    void TranstionUpdated(ItemLevel& item, const TransitionPtr& desc);

    // The reason shown for a level whose details could not be loaded.
    static constexpr const char* NotLoadedReason = trNoop("Skills", "Условия не загрузились");

    std::string mySkill;
    SubscriptionSet disps;
    const std::map<std::string, std::string> UVResons;

private:
    // A server failure while the list is shown: the levels still waiting for their details
    // will not get them from this request, so they say so instead of showing nothing.
    void DetailsFailed();
    static void MarkNotLoaded(ItemLevel& item);

    std::vector<std::weak_ptr<ItemLevel>> listed_;
    // Levels whose details failed to load; the store does not ask again for them until it
    // holds a fresh record of the transition, so a rebuilt list must not forget the failure.
    std::set<std::string> failed_;
    Subscription failures_;
};

class ModeCrossClassSelect : public ModeClassSelect {
public:
    using ModeClassSelect::ModeClassSelect;
    void OnEnter() override;
    bool isMyTransition(const std::string& name) override;
};

class ModeSimple : public SkillMode {
public:
    using SkillMode::SkillMode;
    std::vector<ItemPtr> GetList() override;
    void OnEnter() override;
    void Pick(const ItemPtr&) override {}
    bool isMyTransition(const std::string&) override { return false; }

    // The features listed, by name, in the order of the character's features.
    static const std::vector<std::string> skillsnames;
};

class Skills : public SceneObject {
public:
    static constexpr std::int32_t MODE_CLASS_SELECT = 0;
    static constexpr std::int32_t MODE_SKILL_SELECT = 1;
    static constexpr std::int32_t MODE_LEVEL_SELECT = 2;
    static constexpr std::int32_t MODE_CROSSCLASS_SELECT = 3;
    static constexpr std::int32_t MODE_SIMPLE = 4;
    // How long after the list changes to another mode its taps are not taken.
    static constexpr double kTapSettleSeconds = 0.3;

    Skills(Scene& scene, const std::string& qmlSource);
    ~Skills() override;

    void Start() override;
    // Nothing here moves by itself: the list changes only on a tap or a published record.
    bool WantsFrames() const override { return false; }

    // Makes mode n current (or enters the current one anew without rebuilding the list).
    void ChangeMode(std::int32_t n);
    // Rebuilds the list when the transition concerns the current mode.
    void UpdateItemsIfNeeded(const std::string& name);
    // From the level or cross-class choice back to the skill list.
    void Back();
    void OnCharacterChange(const CharacterPtr& ch);

    // Applies the transition `key` for a tap on the list, unless a purchase of this screen is
    // still waiting for its answer (a second tap must not buy twice). onDone runs after the
    // reloaded character has been published. Returns whether the request went out.
    bool Purchase(const std::string& key, std::function<void()> onDone = {});
    bool PurchaseInFlight() const { return purchaseInFlight_; }

    // The character's experience header: `text` with the "Experience" value for %1 and
    // ProtoExp for %2 ("…свободного опыта %1\nВ этом цикле можно плучить ещё %2 опыта…").
    std::string ExperienceHeader(const Tr& text) const;

    DataStorage* pDataStorage = nullptr;
    Switcher* pSwitcher = nullptr;
    std::unique_ptr<InventoryMenu> menu;
    Button MenuTempl;
    fb::Text message;
    Button BackButton;
    std::vector<std::unique_ptr<SkillMode>> modes;
    SkillMode* ModeNow = nullptr;
    std::int32_t ModeNowId = -1;
    std::vector<std::string> myClasses;
    std::vector<std::string> myCrossClasses;
    std::string SkillSelected;

private:
    SubscriptionSet subs_;
    bool purchaseInFlight_ = false;
    // When the list last changed to another mode's (clock's unscaled time).
    double modeChangedAt_ = -1e9;
    Liveness liveness_;
};

} // namespace fb
