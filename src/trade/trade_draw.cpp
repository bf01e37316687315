// Drawing the trade screen's view state through its widgets.

#include "trade/trade.hpp"

namespace fb {

namespace {

// Runs the body with the flag set, and clears it again even when the body throws.
template <class F> void withFlag(bool& flag, F&& body) {
    // The flag goes to false rather than back to its earlier value, so a nested use on the same
    // flag would end the outer one early.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{flag};
    flag = true;
    body();
}

} // namespace

// ---- ItemDealOperation -----------------------------------------------------------------------

ItemDealOperation::ItemDealOperation(FeaturePtr fd, std::string label)
    : ItemBase(std::move(fd)), label_(std::move(label)) {}

void ItemDealOperation::Label() {
    SetLabelText(label_);
}

// ---- drawing -----------------------------------------------------------------------------------

TradeView Trade::View() const {
    TradeInputs in;
    in.character = pDataStorage->character.get();
    in.deal = pDataStorage->DealOnShow();
    in.deals = pDataStorage->deals.items();
    in.types = &pDataStorage->featureTypes;
    in.peers = &rcptList;
    // A copy, so the sent amounts are laid over the edit state for this view only. Each applies
    // only to its own deal: an amount sent for deal 5 does not appear while deal 7 is on show.
    TradeEdit edit = edit_;
    if (in.deal && mySent_ && mySent_->deal == in.deal->pk)
        edit.myCreditsSent = mySent_->amount;
    if (in.deal && theirSent_ && theirSent_->deal == in.deal->pk)
        edit.theirPriceSent = theirSent_->amount;
    return BuildTradeView(in, edit);
}

void Trade::render(bool published) {
    const TradeView v = View();
    bDealActive = v.dealActive;
    drawList(v, published);
    drawEditor(v, published);
    drawRows(v, published);
    // Set after the three draws, because drawList and drawRows read it to force a full first draw
    // even when the remembered values, still empty, equal the view's.
    drawnOnce_ = true;
    if (published && v.announceDone)
        announceDone(pDataStorage->lastDeal.get());
}

void Trade::drawList(const TradeView& v, bool published) {
    dealKeys_ = v.dealKeys;
    if (!drawnOnce_ || v.dealOptions != drawnDeals_) {
        // Replacing the options may move the selection, so this too counts as the screen's own
        // move.
        withFlag(syncingDeals_, [&] { Deals.setOptions(v.dealOptions); });
        drawnDeals_ = v.dealOptions;
    }
    // The options may have moved: the selection stays on the deal on show.
    if (Deals.selectedIndex() != v.dealSelected)
        selectDeal(v.dealSelected);
    if (!drawnOnce_ || v.peerOptions != drawnPeers_) {
        // The selected counterparty stays where it was.
        rcpt.setOptions(v.peerOptions);
        drawnPeers_ = v.peerOptions;
    }
    // On other renders the counterparty the player has chosen but not yet used is left alone.
    if (published)
        rcpt.setSelectedIndex(v.peerSelected);
    rcpt.setInteractable(v.peerEnabled);
    bCreated.setInteractable(v.createdEnabled);
    bDone.setInteractable(v.doneEnabled);
    bFailed.setInteractable(v.failedEnabled);
    CreateByID.setVisible(v.createVisible);
    CreateByQR.setVisible(v.createVisible);
}

void Trade::drawEditor(const TradeView& v, bool published) {
    if (v.credits)
        credits.setText(*v.credits);
    message.setText(v.message);
    if (published)
        drawFields(v);
    // Without a value both price fields stay enabled or disabled as they were, just as the credits
    // text above keeps its last value.
    if (v.pricesEnabled) {
        Price.setInteractable(*v.pricesEnabled);
        TheirPrice.setInteractable(*v.pricesEnabled);
    }
    MyDealPrice.setText(v.myDealPrice);
    Accept.setCaption(v.acceptCaption);
    Accept.setInteractable(v.acceptEnabled);
    TheirAccept.setCaption(v.theirAcceptCaption);
    TheirAccept.setInteractable(false);
    AddItem.setInteractable(v.addItemEnabled);
    FieldAmount.parent().setVisible(amountOpen_);
}

void Trade::drawFields(const TradeView& v) {
    // Compared before drawnDeal_ is overwritten, and once for both fields, so a change of deal
    // replaces the text in both.
    const std::int32_t onShow = pDataStorage->lastDeal.get();
    const bool otherDeal = onShow != drawnDeal_;
    drawnDeal_ = onShow;
    drawField(Price, drawnPrice_, v.price, otherDeal);
    drawField(TheirPrice, drawnTheirPrice_, v.theirPrice, otherDeal);
}

// Typing is detected by comparing the field with what was last drawn. With "50" drawn and "70" in
// the field, a published "60" is skipped and `drawn` stays "50", so the field still counts as
// edited next time.
void Trade::drawField(InputField& field, std::string& drawn, const std::string& value,
                      bool otherDeal) {
    // Being typed in: the text stays until the edit ends (and is sent if it changed).
    if (!otherDeal && field.text() != drawn)
        return;
    field.setText(value);
    drawn = value;
}

void Trade::drawRows(const TradeView& v, bool published) {
    // Both lists are filled before the check for menus, so they follow the view even while there
    // is nothing to draw the rows in.
    lastItemsMy.clear();
    for (const auto& r : v.mine)
        lastItemsMy.push_back(r.ft);
    lastItemsTheirs.clear();
    for (const auto& r : v.theirs)
        lastItemsTheirs.push_back(r.ft);
    if (!myInvMenu || !theirInvMenu)
        return;
    const bool fresh = published || !drawnOnce_;
    // One menu has two uses: the items on offer while picking, the user's rows of the deal
    // otherwise. drawnPicking_ forces a redraw on a switch between them, since the tap handler has
    // to change as well.
    if (edit_.picking) {
        if (fresh || !drawnPicking_ || v.offer != drawnOffer_) {
            myInvMenu->ItemsUpdated(v.offer);
            myInvMenu->PickMode([this](const ItemPtr& item) { MyInvPicked(item); });
        }
    } else if (fresh || drawnPicking_ || v.mine != drawnMine_ ||
               v.rowsRemovable != drawnRemovable_) {
        showRows(*myInvMenu, v.mine);
        // An empty handler replaces the earlier one, so taps no longer reach MyInvDelete or
        // MyInvPicked.
        if (v.rowsRemovable)
            myInvMenu->PickMode([this](const ItemPtr& row) { MyInvDelete(row); });
        else
            myInvMenu->PickMode({});
    }
    if (fresh || v.theirs != drawnTheirs_)
        showRows(*theirInvMenu, v.theirs);
    // Stored even when nothing was redrawn, since the next render compares against these.
    drawnPicking_ = edit_.picking;
    drawnOffer_ = v.offer;
    drawnMine_ = v.mine;
    drawnTheirs_ = v.theirs;
    drawnRemovable_ = v.rowsRemovable;
}

void Trade::showRows(InventoryMenu& menu, const std::vector<TradeRow>& rows) {
    std::vector<ItemPtr> items;
    items.reserve(rows.size());
    for (const auto& r : rows) {
        ItemPtr item;
        if (r.own)
            item = menu.CreateItemByType(r.ft);
        // Covers rows that aren't the user's own and those for which the menu returned no item, so
        // every row of the view gives exactly one item, in the same order.
        if (!item)
            item = std::make_shared<ItemDealOperation>(r.ft, r.label);
        items.push_back(std::move(item));
    }
    menu.ItemsUpdated(items);
}

// The index is a position among the Deals options, not a deal's key, so drawList sets the options
// first.
void Trade::selectDeal(int index) {
    // Moving the selection to what is on show does not put anything on show.
    withFlag(syncingDeals_, [&] { Deals.setSelectedIndex(index); });
}

} // namespace fb
