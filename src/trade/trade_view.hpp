#pragma once

// What the trade screen shows, as plain data: built by BuildTradeView from the store's records
// and the screen's own edit state, drawn by Trade through its widgets. Every rule of what the
// screen shows lives here, so it can be checked without QML.

#include "data/datastorage.hpp"
#include "data/feature_types.hpp"
#include "data/records.hpp"
#include "data/trade_peer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

// Which deals the list shows. Not the deal status values: Done lists Accepted deals.
enum class TradeMode { Created = 0, Done = 1, Failed = 2 };

using FeaturePtr = std::shared_ptr<FetureDesc>;

// The credits of one side of a deal: its first credits operation (the first amount of the
// Credits type this side gives), and the deal's own price when this side is the one that pays
// it. The user's price field shows and edits the user's credits operation; the counterparty's
// field shows and edits the deal's price the counterparty pays, so each field shows exactly the
// amount its edit sets.
struct SideCredits {
    const DealOperationDesc* operation = nullptr;
    std::int64_t dealPrice = 0;
    // The user's field: the operation's amount when there is one, else 0.
    std::int32_t fieldAmount() const { return operation ? operation->amount : 0; }
};

struct DealCredits {
    SideCredits mine;   // what the user gives
    SideCredits theirs; // what the counterparty gives
};

// The one reading of credits in a deal for the user `me`. An operation is the user's when its
// buyer is anyone but the user. The deal's `price` is what the initiator pays the acceptor,
// negative when the acceptor pays.
DealCredits CreditsOf(const DealDesc& d, std::int32_t me, std::int32_t creditsKey);
// The deal price that makes the counterparty pay `amount`; none when it has no 32-bit value.
std::optional<std::int32_t> PriceTheyPay(const DealDesc& d, std::int32_t me, std::int32_t amount);
// The counterparty of a deal seen from `me`.
std::int32_t CounterpartyOf(const DealDesc& d, std::int32_t me);

// What typing `amount` in the user's price field sends.
struct CreditsChange {
    enum class Kind { Add, Update, Remove } kind = Kind::Add;
    DealOperationDesc op;
};
CreditsChange MyCreditsChange(const DealDesc& d, std::int32_t me, std::int32_t creditsKey,
                              std::int32_t amount);

// One row of an item list of the deal editor.
struct TradeRow {
    FeaturePtr ft;
    // The user's own feature, shown by its item kind; otherwise a row captioned `label`.
    bool own = false;
    std::string label;
    // The operation the row stands for (a tap on one of the user's rows removes it).
    DealOperationDesc op;
};
bool operator==(const TradeRow& a, const TradeRow& b);

// The screen's own state between two publications of the deal on show.
struct TradeEdit {
    TradeMode mode = TradeMode::Created;
    bool picking = false;        // the user's list is the inventory picker
    bool addItemBlocked = false; // from an AddItem press until the pick (and its amount) is done
    bool acceptPending = false;  // an accept is on its way
    // A text of the screen's own in the status line, until the deal on show is published again.
    std::optional<std::string> note;
    // The amount of the user's last credits edit while the server's copy does not hold it yet
    // (the field goes on showing what was typed).
    std::optional<std::int32_t> myCreditsSent;
    // Likewise the amount last asked of the counterparty (the deal price they pay).
    std::optional<std::int32_t> theirPriceSent;
};

// What the store holds that the screen shows.
struct TradeInputs {
    CharacterPtr character;
    DealPtr deal; // the deal on show
    std::vector<DealPtr> deals;
    const _FeatureType* types = nullptr;
    const std::vector<TradePeer>* peers = nullptr;
};

struct TradeView {
    // The deal list: option i stands for dealKeys[i]; entry 0 is no deal.
    std::vector<std::string> dealOptions;
    std::vector<std::int32_t> dealKeys;
    int dealSelected = 0;
    bool createdEnabled = false, doneEnabled = false, failedEnabled = false;

    std::vector<std::string> peerOptions;
    int peerSelected = 0; // taken when the deal on show is published
    bool peerEnabled = false;
    bool createVisible = false;
    std::optional<std::string> credits; // none: no character, the text stays

    std::string message;
    bool dealActive = false;
    // The price fields, taken when the deal on show is published: what the user gives as a
    // credits operation, and the deal price the counterparty pays.
    std::string price = "0";
    std::string theirPrice = "0";
    std::optional<bool> pricesEnabled; // none: a status the app does not know, left as it is
    // The deal price when the user pays it (the counterparty's is in their field).
    std::string myDealPrice;
    std::string acceptCaption, theirAcceptCaption;
    bool acceptEnabled = false;
    bool addItemEnabled = false;
    std::vector<TradeRow> mine, theirs;
    bool rowsRemovable = false;
    // While picking: what the picker offers.
    std::vector<FeaturePtr> offer;
    // The deal on show has been completed while the open deals are listed.
    bool announceDone = false;
};

TradeView BuildTradeView(const TradeInputs& in, const TradeEdit& edit);

// Index of the peer with that key; 0 (the placeholder) when there is none.
int PeerIndex(const std::vector<TradePeer>& peers, std::int32_t pk);
std::string PeerName(const std::vector<TradePeer>& peers, std::int32_t pk);

} // namespace fb
