/*
 * Turns the store's records and the screen's edit state into a TradeView, a plain value that holds
 * no widgets. BuildTradeView fills the deal list first, then either the deal on show or the state
 * of a new deal, and lets the screen's own note replace the status text at the end. Which side
 * gives what is decided by comparing an operation's buyer and the deal's initiator with the user's
 * key. CreditsOf does this for credits, and both the shown amounts and MyCreditsChange go through
 * it, so showing and editing agree on which operation is the user's.
 */
#include "trade/trade_view.hpp"

#include "data/type_titles.hpp"

#include <limits>
#include <map>

namespace fb {

namespace {

// The deal list labels a deal with the amount of its operation on this type key, a fixed number.
constexpr std::int32_t kDealListCreditsKey = 10;

// The operation's name wins over its numeric type: one named "Trade" is a transfer even if its
// type says Copy. The type counts only when there is no name.
bool isCopy(const DealOperationDesc& op) {
    if (op.operation)
        return *op.operation == "Copy";
    return op.type == static_cast<std::int32_t>(DealOperationType::Copy);
}

// What an item operation moves, told without the item's record (it may live on the other
// phone): by the name the server gives from its owner's sheet, else by its number.
std::string itemLabel(const DealOperationDesc& op) {
    // An empty name is treated like a missing one, so resource 7 without a name reads "предмет
    // №7".
    const std::string what = op.name && !op.name->empty()
                                 ? FeatureTypeTitle(*op.name)
                                 : "предмет №" + std::to_string(op.resource);
    return (isCopy(op) ? "Копия:\n" : "Передача:\n") + what;
}

FeaturePtr placeholderFeature(const DealOperationDesc& op) {
    auto f = std::make_shared<FetureDesc>();
    f->type = 0;
    f->name = "Unknown";
    f->resource = op.resource;
    f->value = "";
    return f;
}

// Returns 0 when the type table is absent or does not know the name. Callers pass that on as the
// key, and isCreditsAmount reads 0 as "matches nothing".
std::int32_t keyOf(const _FeatureType* types, const char* name) {
    const auto t = types ? types->TryByName(name) : nullptr;
    return t ? t->pk : 0;
}

// Without the check for key 0, an operation with neither resource nor feature would count as
// credits whenever the type is unknown. A non-zero resource marks an item operation, whatever its
// feature says.
bool isCreditsAmount(const DealOperationDesc& op, std::int32_t creditsKey) {
    return creditsKey != 0 && op.resource == 0 && op.feature == creditsKey;
}

std::string dealPriceText(const SideCredits& side) {
    return side.dealPrice == 0 ? std::string()
                               : "Цена сделки: " + std::to_string(side.dealPrice) + "c";
}

// Builds one row in one of three ways: the user's own item with its real record, an item known
// only from the operation, or an amount of a feature type. ft is set in all three.
TradeRow rowOf(const DealOperationDesc& op, bool toMe,
               const std::map<std::int32_t, FeaturePtr>& own, const _FeatureType* types) {
    TradeRow row;
    row.op = op;
    if (op.resource != 0) {
        const auto it = own.find(op.resource);
        // The user's own record is used only for what the user gives. An incoming item gets a
        // placeholder even if the user holds the same resource, as a copy may bring one.
        if (!toMe && it != own.end()) {
            row.ft = it->second;
            row.own = true;
            row.label = it->second->name.value_or("");
        } else {
            row.ft = placeholderFeature(op);
            row.label = itemLabel(op);
        }
        return row;
    }
    const auto type = types ? types->TryByPK(op.feature) : nullptr;
    auto f = std::make_shared<FetureDesc>();
    f->type = op.feature;
    f->value = std::to_string(op.amount);
    if (type) {
        f->name = type->name;
        row.label = FeatureTypeTitle(type->name.value_or("")) + " " + std::to_string(op.amount);
    } else {
        row.label = "Признак " + std::to_string(op.feature) + ": " + std::to_string(op.amount);
    }
    row.ft = std::move(f);
    return row;
}

void listDeals(const TradeInputs& in, const TradeEdit& edit, TradeView& v) {
    // Indexed by the numeric value of TradeMode, so the order here must follow that enum: Done is
    // 1 and picks Accepted.
    static constexpr DealStatus kListed[] = {DealStatus::Created, DealStatus::Accepted,
                                             DealStatus::Failed};
    const DealStatus listed = kListed[static_cast<int>(edit.mode)];
    v.dealKeys = {0};
    v.dealOptions = {edit.mode == TradeMode::Created ? "Новая сделка" : "Выберите сделку"};
    const std::int32_t me = in.character ? in.character->pk : 0;
    for (const auto& d : in.deals) {
        if (!d || d->status != listed)
            continue;
        // The character is the same for the whole loop, so either every listed deal gets an option
        // or none does. That keeps each existing option at the index of its key.
        v.dealKeys.push_back(d->pk);
        // Without a character there is no telling the other side: the deal gets no option yet.
        if (!in.character)
            continue;
        // Stays 0 when the user is on both sides of the deal.
        std::int32_t cp = 0;
        if (d->initiator != me)
            cp = d->initiator;
        else if (d->acceptor != me)
            cp = d->acceptor;
        const auto* op = d->GetOpertionByFeatureID(kDealListCreditsKey);
        const std::string name = in.peers ? PeerName(*in.peers, cp) : "Неизвестно";
        v.dealOptions.push_back(name + " " + std::to_string(op ? op->amount : 0) + "c");
    }
    // Starts at 1 because entry 0 stands for no deal. A deal on show whose status is not listed
    // finds no match, and the selection stays at 0.
    for (std::size_t i = 1; in.deal && i < v.dealKeys.size(); ++i) {
        if (v.dealKeys[i] == in.deal->pk) {
            v.dealSelected = static_cast<int>(i);
            break;
        }
    }
    v.createdEnabled = edit.mode != TradeMode::Created;
    v.doneEnabled = edit.mode != TradeMode::Done;
    v.failedEnabled = edit.mode != TradeMode::Failed;
}

void showStatus(const DealDesc& d, bool open, TradeView& v) {
    switch (d.status) {
    case DealStatus::Created:
        v.message = "Сделка  создана ";
        v.pricesEnabled = open;
        return;
    case DealStatus::Failed:
        v.message = "Сделка  провалена ";
        v.pricesEnabled = false;
        return;
    case DealStatus::Accepted:
        v.message = "Сделка  совершена ";
        v.pricesEnabled = false;
        return;
    }
    // Reached only by a status without a case above, since each case returns. Resetting
    // pricesEnabled tells the screen to leave the fields as they are.
    v.message =
        "Сделка Статус " + std::to_string(static_cast<std::int32_t>(d.status)) + " неизвестен";
    v.pricesEnabled.reset();
}

// Needs a character: it is dereferenced at once, and showDeal returns before this call when there
// is none.
void showRows(const TradeInputs& in, const DealDesc& d, TradeView& v) {
    const CharacterDesc& ch = *in.character;
    std::map<std::int32_t, FeaturePtr> own;
    if (ch.features) {
        for (const auto& f : *ch.features) {
            // Resource 0 means no item, so such features are left out. If two features share a
            // resource, emplace keeps the first.
            if (f && f->resource != 0)
                own.emplace(f->resource, f);
        }
    }
    // The result points into d.operations, and the loop below walks the same vector by reference,
    // so comparing addresses finds the exact operation. If the user gives credits of 50 and then
    // 20, the 50 is skipped as the price field and the 20 becomes a row.
    const DealCredits credits = CreditsOf(d, ch.pk, keyOf(in.types, "Credits"));
    if (!d.operations)
        return;
    for (const auto& op : *d.operations) {
        const bool toMe = op.buyer == ch.pk;
        // The user's credits operation is the user's price field, not a row (unless it is 0).
        // What the counterparty gives in credits operations is a row: their field is the price.
        if (!toMe && &op == credits.mine.operation && op.amount != 0)
            continue;
        (toMe ? v.theirs : v.mine).push_back(rowOf(op, toMe, own, in.types));
    }
}

std::vector<FeaturePtr> offerOf(const TradeInputs& in, const DealDesc& d) {
    std::vector<FeaturePtr> offer;
    if (!in.character || !in.character->features)
        return offer;
    for (const auto& f : *in.character->features) {
        // Only what the server lets change hands is offered, and only once per deal.
        const auto type = f && in.types ? in.types->TryByPK(f->type) : nullptr;
        // Also skips null features, and everything while the type table is absent, because type is
        // null in both cases.
        if (!type || !type->tradable)
            continue;
        bool inDeal = false;
        if (d.operations) {
            for (const auto& op : *d.operations)
                inDeal = inDeal || op.resource == f->resource;
        }
        if (!inDeal)
            offer.push_back(f);
    }
    return offer;
}

void showDeal(const TradeInputs& in, const TradeEdit& edit, const DealDesc& d, TradeView& v) {
    const bool open = edit.mode == TradeMode::Created;
    const std::int32_t me = in.character ? in.character->pk : 0;
    const bool iInitiate = me == d.initiator;
    const bool mineAccepted = iInitiate ? d.initiator_accepted : d.acceptor_accepted;
    const bool theirsAccepted = iInitiate ? d.acceptor_accepted : d.initiator_accepted;
    v.dealActive = true;
    v.acceptCaption = mineAccepted ? "Согласен" : "Согласиться";
    v.acceptEnabled = open && !mineAccepted && !edit.acceptPending;
    v.theirAcceptCaption = theirsAccepted ? "Согласен" : "Не согласен";
    v.peerSelected = in.peers ? PeerIndex(*in.peers, CounterpartyOf(d, me)) : 0;
    showStatus(d, open, v);
    v.addItemEnabled = !edit.addItemBlocked;
    v.rowsRemovable = open;
    // The list still shows open deals while this one has become Accepted, which is the moment it
    // was completed.
    v.announceDone = open && d.status == DealStatus::Accepted;
    const DealCredits credits = CreditsOf(d, me, keyOf(in.types, "Credits"));
    v.myDealPrice = dealPriceText(credits.mine);
    if (!in.character)
        return;
    // An amount still on its way to the server wins over the stored one, so typing 80 over a
    // stored 50 shows 80 until myCreditsSent is cleared.
    v.price = std::to_string(edit.myCreditsSent.value_or(credits.mine.fieldAmount()));
    v.theirPrice = edit.theirPriceSent ? std::to_string(*edit.theirPriceSent)
                                       : std::to_string(credits.theirs.dealPrice);
    showRows(in, d, v);
    if (edit.picking)
        v.offer = offerOf(in, d);
}

} // namespace

std::int32_t CounterpartyOf(const DealDesc& d, std::int32_t me) {
    return me == d.initiator ? d.acceptor : d.initiator;
}

// The operation pointers lead into d.operations, so they are valid only while d lives and that
// vector is unchanged.
DealCredits CreditsOf(const DealDesc& d, std::int32_t me, std::int32_t creditsKey) {
    DealCredits c;
    if (d.operations) {
        for (const auto& op : *d.operations) {
            if (!isCreditsAmount(op, creditsKey))
                continue;
            // A reference to the chosen side's pointer, so the assignment below fills that side.
            // Once set it is kept, which makes the first credits operation win.
            const DealOperationDesc*& side = op.buyer == me ? c.theirs.operation : c.mine.operation;
            if (!side)
                side = &op;
        }
    }
    if (d.price != 0) {
        const bool initiatorPays = d.price > 0;
        // Widened before the negation, so a price of -2147483648 becomes 2147483648 instead of
        // overflowing.
        const std::int64_t amount = initiatorPays ? d.price : -static_cast<std::int64_t>(d.price);
        ((me == d.initiator) == initiatorPays ? c.mine : c.theirs).dealPrice = amount;
    }
    return c;
}

// The inverse of the price reading in CreditsOf. For an amount of 40 the acceptor gets 40, as the
// initiator pays; the initiator gets -40, which CreditsOf reads back as 40 paid by the other side.
std::optional<std::int32_t> PriceTheyPay(const DealDesc& d, std::int32_t me, std::int32_t amount) {
    if (me != d.initiator)
        return amount;
    // -(-2147483648) has no 32-bit value.
    if (amount == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return -amount;
}

CreditsChange MyCreditsChange(const DealDesc& d, std::int32_t me, std::int32_t creditsKey,
                              std::int32_t amount) {
    CreditsChange change;
    if (const DealOperationDesc* held = CreditsOf(d, me, creditsKey).mine.operation) {
        // Copies the whole operation, so its key and other fields go back unchanged and only the
        // amount differs on an update.
        change.op = *held;
        if (amount != 0) {
            change.kind = CreditsChange::Kind::Update;
            change.op.amount = amount;
        } else {
            change.kind = CreditsChange::Kind::Remove;
        }
        return change;
    }
    change.op.deal = d.pk;
    // The buyer is the one who receives, so naming the counterparty makes CreditsOf count this
    // operation as the user's.
    change.op.buyer = CounterpartyOf(d, me);
    change.op.operation = "Trade";
    change.op.feature = creditsKey;
    change.op.amount = amount;
    return change;
}

bool operator==(const TradeRow& a, const TradeRow& b) {
    // A row made for an operation is a new record each time: it is the same row when it stands
    // for the same operation with the same caption.
    const auto& x = a.op;
    const auto& y = b.op;
    // For own rows ft is compared by pointer, so a replaced record makes the row differ even if
    // its contents are equal.
    return a.own == b.own && (!a.own || a.ft == b.ft) && a.label == b.label && x.pk == y.pk &&
           x.buyer == y.buyer && x.feature == y.feature && x.amount == y.amount &&
           x.resource == y.resource && x.type == y.type;
}

int PeerIndex(const std::vector<TradePeer>& peers, std::int32_t pk) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (peers[i].pk == pk)
            return static_cast<int>(i);
    }
    return 0;
}

// Index 0 gives the fixed text, not the name stored in entry 0, so an empty list is never indexed.
std::string PeerName(const std::vector<TradePeer>& peers, std::int32_t pk) {
    const int i = PeerIndex(peers, pk);
    return i == 0 ? std::string("Неизвестно") : peers[static_cast<std::size_t>(i)].name;
}

TradeView BuildTradeView(const TradeInputs& in, const TradeEdit& edit) {
    TradeView v;
    listDeals(in, edit, v);
    if (in.peers) {
        for (const auto& p : *in.peers)
            v.peerOptions.push_back(p.name);
    }
    if (in.character)
        v.credits = "Кредиты (макс " + in.character->GetFeature("Credits").value_or("") + ")";
    const bool open = edit.mode == TradeMode::Created;
    if (in.deal) {
        showDeal(in, edit, *in.deal, v);
    } else {
        v.message = "Новая сделка";
        v.acceptCaption = "Согласиться";
        v.acceptEnabled = open && !edit.acceptPending;
        v.theirAcceptCaption = "Не согласен";
        v.peerEnabled = open;
        v.pricesEnabled = open;
        v.createVisible = open;
        v.rowsRemovable = open;
    }
    // Must stay after both branches above, since each of them sets the message.
    if (edit.note)
        v.message = *edit.note;
    return v;
}

} // namespace fb
