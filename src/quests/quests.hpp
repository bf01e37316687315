#pragma once

// The quests screen: the character's quests as a list; a pick shows the quest's text with the
// state of each condition of its "Quest-N" transition, and the done button completes it once
// every condition passed. Also offers the pick-up of quest items from scanned "i" codes.

#include "character/code_actions.hpp"
#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fb {

// The button text of a quest: the first line after the header, at most 30 characters. A value
// that ends right at its header's "}" has no first line and gives an empty text.
std::string QuestLabel(const std::string& v);

// One quest of the list.
class QuestItem : public ItemBase {
public:
    using ItemBase::ItemBase;
    void Label() override;
    void OnClick() override {}
};

// The list of quests: only features of the type "Quest", and nothing else.
class QuestMenu : public InventoryMenu {
public:
    void FeaturesUpated() override;
    ItemPtr CreateItemByType(const FeaturePtr& fd) override;
};

class Quests : public SceneObject {
public:
    Quests(Scene& scene, const std::string& qmlSource);
    ~Quests() override;

    void Start() override;
    // Nothing here moves by itself: the list changes only on a tap or a published record.
    bool WantsFrames() const override { return false; }

    void CharUpdated(const CharacterPtr& ch);
    void PickQuest(const ItemPtr& item);
    void ShowQuest(const FeaturePtr& ft, const TransitionPtr& trans);
    void CloseFunc();
    void ScanQuestItem(int i);
    // The pick-up of quest items from scanned "i" codes, registered with the app's code
    // actions; the action asks screen() for the quests screen when it runs.
    static void QRActions(CodeActions& codes, std::function<Quests*()> screen);

    // True from a press of Done until the server answered it.
    bool Applying() const { return applying_; }

    Button Template;
    InputField ShowField;
    Button Close;
    Button Done;
    DataStorage* pDataStorage = nullptr;
    std::unique_ptr<QuestMenu> menu;
    // What belongs to the quest on show; ended by a close and by the next pick.
    SubscriptionSet disposables;

private:
    void subscribeDetails(const std::string& key, const FeaturePtr& ft, std::uint64_t pick);
    void pressDone(const std::string& key);
    void endApplying();

    SubscriptionSet subs_;
    // The one binding of Done for the quest on show.
    Subscription doneClick_;
    // Listens for the server refusing a completion in flight.
    Subscription refusal_;
    // Counts the quests shown, so that late answers for an earlier one change nothing.
    std::uint64_t shown_ = 0;
    bool applying_ = false;
    Liveness alive_;
};

} // namespace fb
