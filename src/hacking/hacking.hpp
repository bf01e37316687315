#pragma once

// The hacking screen: pick a contact (or come from a lock), learn the defence, win the ring game
// and copy what the target holds, or open the lock's hack.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "data/trade_peer.hpp"
#include "hacking/hackgame.hpp"
#include "hacking/hackview.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fb {

class Switcher;

enum class HackPhase { SELECT_TARGET = 0, PLAY_HACK = 1, LOAD_DATA = 2, LOCK_HACK = 3 };

// One ring layer of the field: its plane, and its rotator when it turns.
struct HackLayer {
    HackingPlane* plane = nullptr;
    HackPlaneRotatate* rotator = nullptr;
};

// A row of the target's data that no item kind shows: labelled for players by LootLabel.
class HackLootRow : public ItemBase {
public:
    HackLootRow(FeaturePtr fd, std::string label)
        : ItemBase(std::move(fd)), label_(std::move(label)) {}
    void Label() override { SetLabelText(label_); }
    void OnClick() override {}

private:
    std::string label_;
};

class Hacking : public SceneObject {
public:
    // The canvas holds the field: layers "Layer0", "Layer1", … each with its element template
    // "Layer<n>Elem", the target "Target" and the cursor "Cursor".
    Hacking(Scene& scene, const std::string& qmlSource);
    ~Hacking() override;

    void Start() override;

    void UpdateTargets(const CharacterPtr& ch);
    void UpdateTgtDropdown();
    void tgtPick(const ItemPtr& row);
    void cpyPick(const ItemPtr& row);
    void DoCopy();
    int CalculateDiff();
    void SetPhase(HackPhase p);
    bool GetHacking() const { return bHacking; }
    void StartHack();
    void StopHack();
    void HackingFailed();
    void HackingSucceed();
    void StartLockHack(int id);
    // What "Продолжить" does after a won game: asks for the target's data (once at a time).
    void InspectTarget();

    // Turning speed of each layer in degrees per fixed step; 0 for a layer that stands still.
    static const std::vector<float>& LayerSpeeds();

    std::vector<HackLayer> Layers;
    Text Results;
    HackCursor* hackCursor = nullptr;
    Button bStart;
    // Gives up a running game: the player's way out of a field that cannot be crossed.
    Button bGiveUp;
    Dropdown dTarget;
    Item tgtItems;
    Item cpyItems;
    Button tgtTemplate;
    Button cpyTemplate;
    // The two lists' scroll views, and beside each title how many rows lie below its view.
    ScrollView tgtList, cpyList;
    Text tgtMore, cpyMore;
    std::vector<HackingPlane*> HackingPlanes;
    std::vector<HackPlaneRotatate*> HackPlanesRotate;
    std::vector<TradePeer> targets;
    Switcher* pSwitcher = nullptr;
    DataStorage* pDataStorage = nullptr;
    bool bHacking = false;
    std::vector<FeaturePtr> items;
    std::vector<FeaturePtr> cpy;
    std::unique_ptr<InventoryMenu> tgtMenu;
    std::unique_ptr<InventoryMenu> cpyMenu;
    std::int32_t attack_level = 0;
    std::int32_t defensive_level = 0;
    Subscription StartDisp;
    std::int32_t tgtNow = 0;
    std::int32_t lockTarget = 0;
    HackPhase phase = HackPhase::SELECT_TARGET;

private:
    // Draws the stage's view through the widgets and binds the action button to its action.
    void show(HackStage stage);
    void press(HackAction action);
    void cleanPlanes();
    // A name from the name cache for every target of key `id`.
    void targetNamed(std::int32_t id, const std::string& name);
    // The rows of a loot list: an item kind's row, else a row named for players.
    std::vector<ItemPtr> lootRows(InventoryMenu& menu, const HackFeatures& features) const;
    void drawMoreHints();

    bool enabled_ = false;
    HackStage stage_ = HackStage::ChoosingTarget;
    // A request of this screen is on its way; presses wait for its answer (or its failure).
    bool waiting_ = false;
    // The targets are being subscribed to; names known at once are only taken in.
    bool subscribingNames_ = false;
    // Numbers the requests; an answer counts only while its request is the latest, and a
    // phase change makes every earlier one stale.
    std::uint64_t request_ = 0;
    SubscriptionSet subs_;
    Subscription giveUpSub_;
    Liveness liveness_;
};

} // namespace fb
