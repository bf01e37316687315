#pragma once

// The trade screen: deals with other characters. The top half chooses the counterparty and the
// deal (by status); the bottom half shows the deal on show -- what each side gives, the credits
// on both sides and each side's acceptance -- and changes it through the data store. The screen
// holds no deal of its own: on every notification of the store it builds a TradeView from the
// store's records and its own edit state (trade_view.hpp) and draws it; taps go to the store.
// The fields the player types in, the counterparty and the item lists follow the view when the
// deal on show is published again, so a rebuild for another reason keeps what is being typed;
// a price field being typed in, or whose amount is on its way, keeps it through a publication
// too, and ending an edit sends only an amount that changed.

#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "data/trade_peer.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"
#include "trade/credits_edits.hpp"
#include "trade/trade_view.hpp"

#include <cstdint>
#include <functional>
#include <map>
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
    void Update() override;

    // --- deal list and counterparties ---
    void NewDealByID(int i);
    void UpdateRecipents(const CharacterDesc& ch);
    int GetPeerIDbyPK(std::int32_t pk) const { return PeerIndex(rcptList, pk); }
    std::string GetPeerNameByPK(std::int32_t pk) const { return PeerName(rcptList, pk); }
    void CreateDeal();
    // A deal with the character `acc` at that price (what the initiator pays), and my credits
    // offer in it once it exists (0: none).
    void _CreateDeal(std::int32_t acc, std::int32_t price, std::int32_t myCredits = 0);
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
    // The deal's own price when the user pays it (what the counterparty pays is TheirPrice).
    Text MyDealPrice;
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
    void sendCredits(const CreditsChange& change, std::uint64_t no);
    // Sets my credits offer in that deal to `amount` (added, changed or withdrawn).
    void offerMyCredits(const DealDesc& d, std::int32_t amount);
    // Adds an item or an amount row to the deal.
    void addOperation(const DealOperationDesc& op);

    // The user's own changes of the terms on their way to the server, each by its number: for
    // which deal, and which price field it came from (None: an item or an amount row).
    enum class Field { None, Mine, Theirs };
    struct Change {
        std::int32_t deal = 0;
        Field field = Field::None;
    };
    std::uint64_t beginChange(std::int32_t deal, Field field);
    // The change was answered or failed (either may come, and a repeat may answer later).
    void endChange(std::uint64_t no, bool failed = false);
    // The two ends of a change as callbacks for the store.
    std::function<void()> changeDone(std::uint64_t no, bool failed);
    // Whether a change of that deal (from that field; None: any) is on its way.
    bool changing(std::int32_t deal, Field field = Field::None) const;
    // The price fields from the view (which shows an amount sent until the server's copy holds
    // it): a field the player is typing in keeps what is typed, unless another deal is on show.
    void drawFields(const TradeView& v);
    void drawField(InputField& field, std::string& drawn, const std::string& value, bool otherDeal);
    // Ends an edit of a price field: the amount it showed before, or none for no number.
    std::optional<std::int32_t> endEdit(std::string& drawn, const std::string& text);
    // A name from the name cache for every counterparty of key `pk`.
    void peerNamed(std::int32_t pk, const std::string& name);

    TradeEdit edit_;
    std::map<std::uint64_t, Change> changes_;
    std::uint64_t lastChange_ = 0;
    // What the price fields showed when last drawn, and for which deal: ending an edit without
    // changing the amount there (Enter again, or a tap elsewhere taking the focus) changes
    // nothing.
    std::string drawnPrice_ = "0", drawnTheirPrice_ = "0";
    std::int32_t drawnDeal_ = 0;
    // The user's last credits amount sent, shown in the field until a published copy of that
    // deal holds it (or the change fails).
    struct Sent {
        std::int32_t deal = 0;
        std::int32_t amount = 0;
    };
    std::optional<Sent> mySent_;
    // The amount last asked of the counterparty, shown until a published copy has that price.
    std::optional<Sent> theirSent_;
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
