#pragma once

// The trade screen: deals with other characters. The top half chooses the counterparty and the
// deal (by status); the bottom half shows the deal on show -- what each side gives, the credits
// on both sides and each side's acceptance -- and changes it through the data store. The screen
// holds no deal of its own: on every notification of the store it builds a TradeView from the
// store's records and its own edit state (trade_view.hpp) and draws it; taps go to the store.
// The fields the player types in, the counterparty and the item lists follow the view when the
// deal on show is published again, so a rebuild for another reason keeps what is being typed.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "data/trade_peer.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"
#include "trade/credits_edits.hpp"
#include "trade/trade_view.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb {

class Switcher;

// A row of the deal editor that stands for one operation rather than for a feature the user
// holds: the counterparty's items (whose records live on the other phone) and amounts.
class ItemDealOperation : public ItemBase {
public:
    ItemDealOperation(FeaturePtr fd, std::string label);
    void Label() override;
    void OnClick() override {}
    std::string Name() const override { return label_; }

private:
    std::string label_;
};

class Trade : public SceneObject {
public:
    using Mode = TradeMode;

    Trade(Scene& scene, const std::string& qmlSource);
    ~Trade() override;

    void Start() override;
    // The refresh of the deal on show and the accept's time-out count seconds, which the idle
    // pace (a frame every quarter second) keeps well enough; answers wake the loop themselves.
    void Update() override;
    bool WantsFrames() const override { return false; }

    // --- deal list and counterparties ---
    void NewDealByID(int i);
    void UpdateRecipents(const CharacterDesc& ch);
    int GetPeerIDbyPK(std::int32_t pk) const { return PeerIndex(rcptList, pk); }
    std::string GetPeerNameByPK(std::int32_t pk) const { return PeerName(rcptList, pk); }
    void CreateDeal();
    void _CreateDeal(std::int32_t acc, std::int32_t price);
    void SetMode(Mode m);

    // --- the deal on show ---
    // Every publication of the deal on show (lastDeal, or a newer copy of it in deals).
    void SetDeal();
    void MyInvPicked(const ItemPtr& item);
    void MyInvDelete(const ItemPtr& row);
    void PriceSeted(const std::string& text);
    void TheirPriceSeted(const std::string& text);
    void AcceptPressed();
    void AddItemPressed();

    // What the screen shows now, from the store and its own edit state.
    TradeView View() const;

    // Seconds between two re-reads of the deal on show; set with the layout.
    double UpdateTime = 3;
    double LastUpdate = 0;
    // How long an accept waits for the server before the button may be pressed again.
    double AcceptTimeout = 10;

    DataStorage* pDataStorage = nullptr;
    Switcher* pSwitcher = nullptr;

    Dropdown Deals;
    Dropdown rcpt;
    std::vector<TradePeer> rcptList;
    bool bDealActive = false;

    Button CreateByID;
    Button CreateByQR;
    Button BtnUpdate;
    Text message;
    Text credits;
    Button bCreated, bDone, bFailed;

    InputField Price;
    InputField TheirPrice;
    // The deal's own price, on the side that pays it.
    Text MyDealPrice;
    Text TheirDealPrice;
    Button Accept;
    Button TheirAccept;
    Button AddItem;
    InputField FieldAmount;
    Button AmountOk;
    Button ScrollMyTempl;
    Button ScrollTheirTempl;
    std::unique_ptr<InventoryMenu> myInvMenu;
    std::unique_ptr<InventoryMenu> theirInvMenu;
    std::vector<FeaturePtr> lastItemsMy;
    std::vector<FeaturePtr> lastItemsTheirs;

private:
    void findItems();
    void bindStore();
    void bindDealList();
    void bindEditor();
    void bindModes();
    void makeItemLists();

    std::int32_t myPk() const;
    std::int32_t creditsKey() const;
    // Builds the view and draws it; `published`: the deal on show was published again, so the
    // fields the player types in and the selections are taken from it too.
    void render(bool published = false);
    void drawList(const TradeView& v, bool published);
    void drawEditor(const TradeView& v, bool published);
    void drawRows(const TradeView& v, bool published);
    void showRows(InventoryMenu& menu, const std::vector<TradeRow>& rows);
    void selectDeal(int index);
    void closeAmount();
    void announceDone(std::int32_t pk);
    void sendCredits(const CreditsChange& change);
    // A name from the name cache for every counterparty of key `pk`.
    void peerNamed(std::int32_t pk, const std::string& name);

    TradeEdit edit_;
    // The user's credits edits whose operation the server has not shown yet.
    CreditsEdits creditsEdits_;
    // What the item lists show, as last drawn.
    std::vector<TradeRow> drawnMine_, drawnTheirs_;
    std::vector<FeaturePtr> drawnOffer_;
    bool drawnPicking_ = false, drawnRemovable_ = false, drawnOnce_ = false;
    std::vector<std::string> drawnDeals_, drawnPeers_;
    // The counterparties are being subscribed to; names known at once are only taken in.
    bool subscribingNames_ = false;
    std::vector<std::int32_t> dealKeys_{0};
    // The accept on its way: for which deal, on which copy, since when.
    std::int32_t acceptDeal_ = 0;
    DealPtr acceptSeen_;
    double acceptSince_ = 0;
    // Deals already announced as completed.
    std::set<std::int32_t> announced_;
    // Set while the screen moves the Deals selection itself.
    bool syncingDeals_ = false;
    bool amountOpen_ = false;
    SubscriptionSet subs_;
    Subscription amountOkSub_;
    std::int32_t amountDeal_ = 0;
    Liveness alive_;
};

} // namespace fb
