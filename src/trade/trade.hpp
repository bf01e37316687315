#pragma once

// The trade screen: deals with other characters. The top half chooses the counterparty and the
// deal (by status); the bottom half shows the deal on show -- what each side gives, the credits
// on both sides and each side's acceptance -- and changes it through the data store. The screen
// holds no deal of its own: everything shown is rebuilt from what the store publishes.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "data/trade_peer.hpp"
#include "inventory/inventorymenu.hpp"
#include "platform/engine.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb {

class Scanner;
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
    enum class Mode { Created = 0, Done = 1, Failed = 2 };

    Trade(Scene& scene, const std::string& qmlSource);
    ~Trade() override;

    void Start() override;
    void Update() override;

    // --- deal list and counterparties ---
    void NewDealByID(int i);
    void UpdateRecipents(const CharacterDesc& ch);
    void UpdateRcptDropdown();
    void RebuildDeals();
    void UpdateDealDropdown();
    void AddDeal(const DealPtr& deal);
    int GetPeerIDbyPK(std::int32_t pk) const;
    std::string GetPeerNameByPK(std::int32_t pk) const;
    int GetDealIDByDesc(const DealDesc& d) const;
    void CreateDeal();
    void _CreateDeal(std::int32_t acc, std::int32_t price);
    void SetMode(Mode m);

    // --- the deal on show ---
    void SetDeal(const DealPtr& d);
    void ClearDeal();
    void SetStatus(const DealDesc& d);
    void SetAccept(Button& button, bool accepted, bool theirs);
    void UpdateMenu(const DealDesc& d);
    void MyInvPicked(const ItemPtr& item);
    void MyInvDelete(const ItemPtr& row);
    void PriceSeted(const std::string& text);
    void TheirPriceSeted(const std::string& text);
    void AcceptPressed();
    void AddItemPressed();

    // Seconds between two re-reads of the deal on show; set with the layout.
    double UpdateTime = 3;
    double LastUpdate = 0;
    // How long an accept waits for the server before the button may be pressed again.
    double AcceptTimeout = 10;

    DataStorage* pDataStorage = nullptr;
    Switcher* pSwitcher = nullptr;
    Scanner* pScanner = nullptr;

    Dropdown Deals;
    std::vector<DealPtr> dealsList;
    Dropdown rcpt;
    std::vector<TradePeer> rcptList;
    std::vector<DealPtr> ListCreated, ListFailed, ListAccepted;
    Mode ActualMode = Mode::Created;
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
    struct Row {
        FeaturePtr ft;
        // The user's own feature, shown by its item kind; otherwise a row with `label`.
        bool own = false;
        std::string label;
    };
    std::int32_t myPk() const;
    std::int32_t counterpartyOf(const DealDesc& d) const;
    std::int32_t creditsKey() const;
    void showRows(InventoryMenu& menu, const std::vector<Row>& rows);
    void setMyPicked();
    void selectDealOnShow();
    void showDealPrice(const DealDesc& d);
    void announceDone(const DealDesc& d);

    std::vector<Row> lastRowsMy_;
    std::vector<Row> lastRowsTheirs_;
    // An accept waits for the re-read and the server's answer: one request per press.
    bool acceptPending_ = false;
    std::int32_t acceptDeal_ = 0;
    Timestamp acceptBase_;
    double acceptSince_ = 0;
    // Deals already announced as completed.
    std::set<std::int32_t> announced_;
    // Set while the screen moves the Deals selection itself.
    bool syncingDeals_ = false;
    // A replaced list entry may be newer than the deal on show.
    bool staleCheck_ = false;
    SubscriptionSet subs_;
    Subscription amountOkSub_;
    std::int32_t amountDeal_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace fb
