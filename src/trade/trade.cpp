#include "trade/trade.hpp"

#include "common/numbers.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <limits>
#include <unordered_set>
#include <utility>

namespace fb {

// ---- Trade: start-up ---------------------------------------------------------------------------

Trade::Trade(Scene& scene, const std::string& qmlSource) : SceneObject(scene, "Trade", qmlSource) {}

Trade::~Trade() {
    subs_.dispose();
    amountOkSub_.dispose();
    for (auto& p : rcptList)
        p.disp.dispose();
}

void Trade::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    if (!pDataStorage->Configuration.bIsTrade) {
        setActive(false);
        return;
    }
    findItems();
    message.setText("Создайте новую сделку или выберете из меню");
    bindStore();
    bindDealList();
    bindEditor();
    makeItemLists();
    bindModes();

    // The lists may have been shown before the item lists existed.
    SetDeal();
}

void Trade::findItems() {
    Deals = find<Dropdown>("Deals");
    rcpt = find<Dropdown>("rcpt");
    CreateByID = find<Button>("CreateByID");
    CreateByQR = find<Button>("CreateByQR");
    BtnUpdate = find<Button>("BtnUpdate");
    message = find<Text>("message");
    credits = find<Text>("credits");
    bCreated = find<Button>("bCreated");
    bDone = find<Button>("bDone");
    bFailed = find<Button>("bFailed");
    Price = find<InputField>("Price");
    TheirPrice = find<InputField>("TheirPrice");
    MyDealPrice = find<Text>("MyDealPrice");
    Accept = find<Button>("Accept");
    TheirAccept = find<Button>("TheirAccept");
    AddItem = find<Button>("AddItem");
    FieldAmount = find<InputField>("FieldAmount");
    AmountOk = find<Button>("AmountOk");
    ScrollMyTempl = find<Button>("ScrollMyTempl");
    ScrollTheirTempl = find<Button>("ScrollTheirTempl");
    FieldAmount.parent().hide();
}

void Trade::bindStore() {
    DataStorage* ds = pDataStorage;
    subs_ += ds->lastDeal.subscribe([this](const std::int32_t&) { SetDeal(); });
    subs_ += ds->deals.subscribeAdded([this](std::size_t, const DealPtr&) { render(); });
    // A newer copy of the deal on show (a refreshed list brings one) is that deal published.
    subs_ += ds->deals.subscribeReplaced([this, ds](std::size_t, const DealPtr& d) {
        if (d && d->pk != 0 && d->pk == ds->lastDeal.get())
            SetDeal();
        else
            render();
    });
    subs_ += ds->dealsUpdated.subscribe([this](const bool&) { render(); });
    // Contacts are known by their feature type, which may arrive after the character.
    subs_ += ds->featureTypes.updated.subscribe([this, ds] {
        if (const CharacterPtr& c = ds->character.get())
            UpdateRecipents(*c);
    });
    subs_ += ds->character.subscribe([this](const CharacterPtr& c) {
        if (c)
            UpdateRecipents(*c);
    });
}

void Trade::bindDealList() {
    DataStorage* ds = pDataStorage;
    subs_ += CreateByID.onClick([this] { CreateDeal(); });
    // The drop-down reports its selection at once: the screen starts with no deal on show.
    subs_ += Deals.onValueChanged(
        [this, ds](int i) {
            if (syncingDeals_)
                return;
            const bool inRange = i >= 0 && static_cast<std::size_t>(i) < dealKeys_.size();
            ds->lastDeal.forceSet(inRange ? dealKeys_[static_cast<std::size_t>(i)] : 0);
        },
        true);
    subs_ += BtnUpdate.onClick([ds] {
        ds->RequestDeals();
        ds->LoadCharacterData();
    });
    // The other way to open a deal: scan the other player's code.
    Switcher* sw = pSwitcher;
    subs_ += CreateByQR.onClick([sw] { sw->FocusOn("Scanner"); });
}

void Trade::bindEditor() {
    subs_ += Price.onEndEdit([this](const std::string& t) { PriceSeted(t); });
    subs_ += TheirPrice.onEndEdit([this](const std::string& t) { TheirPriceSeted(t); });
    subs_ += Accept.onClick([this] { AcceptPressed(); });
    subs_ += AddItem.onClick([this] { AddItemPressed(); });
}

void Trade::bindModes() {
    subs_ += bCreated.onClick([this] { SetMode(Mode::Created); });
    subs_ += bDone.onClick([this] { SetMode(Mode::Done); });
    subs_ += bFailed.onClick([this] { SetMode(Mode::Failed); });
}

void Trade::makeItemLists() {
    myInvMenu = std::make_unique<InventoryMenu>();
    myInvMenu->showCredits = false;
    myInvMenu->Init(ScrollMyTempl);
    myInvMenu->FeaturesUpated();
    theirInvMenu = std::make_unique<InventoryMenu>();
    theirInvMenu->showCredits = false;
    theirInvMenu->Init(ScrollTheirTempl);
    theirInvMenu->FeaturesUpated();
    ScrollMyTempl.hide();
    ScrollTheirTempl.hide();
}

void Trade::Update() {
    const double now = scene().clock().time();
    if (edit_.acceptPending && now - acceptSince_ > AcceptTimeout) {
        // The accept got no answer in time (a failed request reports itself): let the player
        // press again.
        edit_.acceptPending = false;
        render();
    }
    if (now - LastUpdate > UpdateTime) {
        LastUpdate = now;
        if (bDealActive && pDataStorage->lastDeal.get() != 0)
            pDataStorage->RefreshDeal(pDataStorage->lastDeal.get());
    }
}

std::int32_t Trade::myPk() const {
    const auto c = pDataStorage->character.get();
    return c ? c->pk : 0;
}

std::int32_t Trade::creditsKey() const {
    const auto t = pDataStorage->featureTypes.TryByName("Credits");
    return t ? t->pk : 0;
}

// ---- counterparties ----------------------------------------------------------------------------

void Trade::UpdateRecipents(const CharacterDesc& ch) {
    for (auto& p : rcptList)
        p.disp.dispose();
    rcptList.clear();
    rcptList.push_back(TradePeer{0, "Выберите контрагента", {}});

    const auto contact = pDataStorage->featureTypes.TryByName("Contact");
    if (contact && ch.features) {
        for (const auto& f : *ch.features) {
            if (!f || f->type != contact->pk)
                continue;
            if (const auto pk = ParseWhole32(f->value.value_or("")))
                rcptList.push_back(TradePeer{*pk, "", {}});
        }
    }
    // One name subscription per distinct key; the names known at once are drawn together below.
    subscribingNames_ = true;
    std::unordered_set<std::int32_t> seen;
    for (std::size_t i = 1; i < rcptList.size(); ++i) {
        const std::int32_t pk = rcptList[i].pk;
        if (!seen.insert(pk).second)
            continue;
        Subscription s = pDataStorage->NameCharChacheSubscribe(
            pk, [this, pk](const std::string& name) { peerNamed(pk, name); });
        if (i < rcptList.size())
            rcptList[i].disp = std::move(s);
    }
    subscribingNames_ = false;
    render();
}

void Trade::peerNamed(std::int32_t pk, const std::string& name) {
    for (auto& p : rcptList) {
        if (p.pk == pk)
            p.name = name;
    }
    if (subscribingNames_)
        return;
    // Only this counterparty's options change; the deal list only when one of its deals is
    // with them (deal labels carry names).
    for (std::size_t i = 1; i < rcptList.size() && i < drawnPeers_.size(); ++i) {
        if (rcptList[i].pk == pk) {
            drawnPeers_[i] = name;
            rcpt.setOption(static_cast<int>(i), name);
        }
    }
    const std::int32_t me = myPk();
    for (const auto& d : pDataStorage->deals.items()) {
        if (d && CounterpartyOf(*d, me) == pk) {
            render();
            return;
        }
    }
}

// ---- the deal list and creating deals ----------------------------------------------------------

void Trade::SetMode(Mode m) {
    edit_.mode = m;
    render();
    Deals.setSelectedIndex(0);
    pDataStorage->lastDeal.forceSet(0);
}

void Trade::CreateDeal() {
    // Both fields as typed: what I give becomes my credits offer, what I ask the deal's price,
    // so that each field goes on showing what was typed into it.
    const auto price = ParseWhole32(Price.text());
    const auto asked = ParseWhole32(TheirPrice.text());
    if (!price || !asked || *asked == std::numeric_limits<std::int32_t>::min()) {
        edit_.note = "Не могу распознать цену";
        render();
        return;
    }
    const int sel = rcpt.selectedIndex();
    if (sel <= 0 || static_cast<std::size_t>(sel) >= rcptList.size()) {
        edit_.note = "Выберите контрагента";
        render();
        return;
    }
    _CreateDeal(rcptList[static_cast<std::size_t>(sel)].pk, -*asked, *price);
}

void Trade::_CreateDeal(std::int32_t acc, std::int32_t price, std::int32_t myCredits) {
    const Liveness::Token alive = alive_.token();
    pDataStorage->CreateDeal(acc, price, [this, alive, myCredits](const DealPtr& d) {
        if (!alive || !d)
            return;
        // The store has put the deal on show already; the selection follows it.
        int idx = 0;
        for (std::size_t i = 1; i < dealKeys_.size(); ++i) {
            if (dealKeys_[i] == d->pk) {
                idx = static_cast<int>(i);
                break;
            }
        }
        selectDeal(idx);
        if (myCredits != 0) {
            offerMyCredits(*d, myCredits);
            drawFields(View());
        }
    });
}

void Trade::NewDealByID(int i) {
    const Liveness::Token alive = alive_.token();
    pDataStorage->LoadOtherPlayerInfo(i, [this, alive](const PlayerPtr& player) {
        if (!alive || !player)
            return;
        _CreateDeal(player->character, 0);
        pSwitcher->FocusOn("Trade");
    });
}

// ---- the deal on show --------------------------------------------------------------------------

void Trade::SetDeal() {
    const DealPtr d = pDataStorage->DealOnShow();
    if (d) {
        creditsEdits_.published(*d);
        const DealCredits held = CreditsOf(*d, myPk(), creditsKey());
        if (mySent_ && mySent_->deal == d->pk && held.mine.fieldAmount() == mySent_->amount)
            mySent_.reset();
        if (theirSent_ && theirSent_->deal == d->pk && held.theirs.dealPrice == theirSent_->amount)
            theirSent_.reset();
    }
    if (!d) {
        edit_.acceptPending = false;
        closeAmount();
    } else {
        // An accept waits until the server's copy of that deal is newer than the one accepted.
        if (edit_.acceptPending &&
            (d->pk != acceptDeal_ || !acceptSeen_ || pDataStorage->HeldIsNewer(*acceptSeen_)))
            edit_.acceptPending = false;
        // An amount picked for another deal must not land in this one.
        if (d->pk != amountDeal_)
            closeAmount();
    }
    edit_.picking = false;
    edit_.addItemBlocked = false;
    edit_.note.reset();
    render(true);
}

void Trade::closeAmount() {
    amountOkSub_.dispose();
    amountOpen_ = false;
}

void Trade::announceDone(std::int32_t pk) {
    if (!announced_.insert(pk).second)
        return;
    DataStorage* ds = pDataStorage;
    const Liveness::Token alive = alive_.token();
    auto msg = std::make_shared<ShowMessage>("Сделка завершена", "OK", [this, ds, alive] {
        if (!alive)
            return;
        ds->lastDeal.forceSet(0);
        ds->LoadCharacterData();
        Deals.setSelectedIndex(0);
        ds->msgAction.forceSet(nullptr);
    });
    ds->msgAction.forceSet(msg);
}

// ---- editing -----------------------------------------------------------------------------------

void Trade::AddItemPressed() {
    if (!pDataStorage->character.get() || !myInvMenu)
        return;
    edit_.picking = true;
    edit_.addItemBlocked = true;
    render();
}

void Trade::MyInvPicked(const ItemPtr& item) {
    edit_.picking = false;
    const auto d = pDataStorage->DealOnShow();
    if (!bDealActive || !d || !pDataStorage->character.get() || !item || !item->ft) {
        render();
        log::error("deal or character is null");
        return;
    }
    const FeaturePtr ft = item->ft;
    const auto type = ft->type > 0 ? pDataStorage->featureTypes.TryByPK(ft->type) : nullptr;
    const std::int32_t cp = CounterpartyOf(*d, myPk());
    const std::int32_t dealPk = d->pk;
    if (type && type->integer) {
        // The whole amount held, to be cut down in the panel; one operation per pick.
        FieldAmount.setText(ft->value.value_or(""));
        amountOpen_ = true;
        amountDeal_ = dealPk;
        const std::int32_t typeKey = ft->type;
        amountOkSub_ = AmountOk.onClick([this, dealPk, cp, typeKey] {
            DealOperationDesc op;
            op.deal = dealPk;
            op.buyer = cp;
            op.operation = "Trade";
            op.feature = typeKey;
            op.amount = ParseWhole32(FieldAmount.text()).value_or(0);
            addOperation(op);
            edit_.addItemBlocked = false;
            closeAmount();
            render();
        });
        render();
        return;
    }
    DealOperationDesc op;
    op.deal = dealPk;
    op.buyer = cp;
    op.operation = type && type->replicable ? "Copy" : "Trade";
    op.resource = ft->resource;
    addOperation(op);
    edit_.addItemBlocked = false;
    render();
}

void Trade::MyInvDelete(const ItemPtr& row) {
    // Rows of a finished deal are for reading only.
    if (edit_.mode != Mode::Created)
        return;
    const auto d = pDataStorage->DealOnShow();
    if (!bDealActive || !d) {
        log::error("deal is null");
        return;
    }
    if (!row || !row->ft || !myInvMenu)
        return;
    // The row stands for the operation it was drawn from, if the deal still holds it.
    const DealOperationDesc* found = nullptr;
    const auto& items = myInvMenu->items;
    for (std::size_t i = 0; i < items.size() && i < drawnMine_.size() && !found; ++i) {
        if (items[i] != row || !d->operations)
            continue;
        const DealOperationDesc& drawn = drawnMine_[i].op;
        for (const auto& op : *d->operations) {
            if (op.pk == drawn.pk && op.resource == drawn.resource && op.feature == drawn.feature &&
                op.buyer == drawn.buyer) {
                found = &op;
                break;
            }
        }
    }
    if (found) {
        const std::uint64_t no = beginChange(d->pk, Field::None);
        pDataStorage->RemoveDealOperation(*found, changeDone(no, false), changeDone(no, true));
    } else
        pDataStorage->ShowMessage("Не могу удалить элемент. Элемент не найден");
}

std::optional<std::int32_t> Trade::endEdit(std::string& drawn, const std::string& text) {
    // The edit is over: from here on the field shows what it holds.
    return ParseWhole32(std::exchange(drawn, text));
}

void Trade::PriceSeted(const std::string& text) {
    const auto before = endEdit(drawnPrice_, text);
    if (!bDealActive)
        return;
    const auto v = ParseWhole32(text);
    const auto d = pDataStorage->DealOnShow();
    if (!v || !d || v == before)
        return;
    offerMyCredits(*d, *v);
}

void Trade::offerMyCredits(const DealDesc& d, std::int32_t amount) {
    const std::int32_t ck = creditsKey();
    if (ck == 0) {
        log::error("Feature type Credits not found");
        return;
    }
    // The held deal changes only when the server's copy is read again.
    mySent_ = Sent{d.pk, amount};
    const std::uint64_t no = beginChange(d.pk, Field::Mine);
    if (const auto change = creditsEdits_.edit(d, myPk(), ck, amount))
        sendCredits(*change, no);
    else
        endChange(no); // it waits for the add in flight, which goes on as this change
}

void Trade::sendCredits(const CreditsChange& change, std::uint64_t no) {
    const Liveness::Token alive = alive_.token();
    switch (change.kind) {
    case CreditsChange::Kind::Add: {
        const std::int32_t deal = change.op.deal;
        pDataStorage->AddDealOperation(
            change.op,
            [this, alive, deal, no](const DealOperationDesc& made) {
                if (!alive)
                    return;
                // The edit that waited for the key goes out as part of the same change.
                if (const auto next = creditsEdits_.added(deal, made))
                    sendCredits(*next, beginChange(deal, Field::Mine));
                endChange(no);
            },
            [this, alive, deal, no] {
                if (!alive)
                    return;
                creditsEdits_.addFailed(deal);
                endChange(no, true);
            });
        break;
    }
    case CreditsChange::Kind::Update:
        pDataStorage->UpdateDealOperation(change.op, changeDone(no, false), changeDone(no, true));
        break;
    case CreditsChange::Kind::Remove:
        pDataStorage->RemoveDealOperation(change.op, changeDone(no, false), changeDone(no, true));
        break;
    }
}

void Trade::addOperation(const DealOperationDesc& op) {
    const std::uint64_t no = beginChange(op.deal, Field::None);
    pDataStorage->AddDealOperation(op, changeDone(no, false), changeDone(no, true));
}

void Trade::TheirPriceSeted(const std::string& text) {
    const auto before = endEdit(drawnTheirPrice_, text);
    const auto d = pDataStorage->DealOnShow();
    if (!bDealActive || !d)
        return;
    const auto v = ParseWhole32(text);
    if (!v || v == before)
        return;
    const auto price = PriceTheyPay(*d, myPk(), *v);
    if (!price)
        return;
    theirSent_ = Sent{d->pk, *v};
    const std::uint64_t no = beginChange(d->pk, Field::Theirs);
    const auto done = changeDone(no, false);
    pDataStorage->UpdateDealPrice(
        *price, [done](const DealPtr&) { done(); }, changeDone(no, true));
}

// ---- the user's changes on their way -------------------------------------------------------

std::uint64_t Trade::beginChange(std::int32_t deal, Field field) {
    const std::uint64_t no = ++lastChange_;
    changes_[no] = Change{deal, field};
    return no;
}

std::function<void()> Trade::changeDone(std::uint64_t no, bool failed) {
    return [this, alive = alive_.token(), no, failed] {
        if (alive)
            endChange(no, failed);
    };
}

void Trade::endChange(std::uint64_t no, bool failed) {
    const auto it = changes_.find(no);
    if (it == changes_.end())
        return;
    const Change c = it->second;
    changes_.erase(it);
    // A refused edit: the field shows the server's amount again.
    if (failed && c.field == Field::Mine && mySent_ && mySent_->deal == c.deal)
        mySent_.reset();
    // The price's answer has put the server's price on show already; once no other ask of a
    // price is on its way, the field shows it.
    if (c.field == Field::Theirs && theirSent_ && theirSent_->deal == c.deal &&
        !changing(c.deal, Field::Theirs))
        theirSent_.reset();
    const std::int32_t deal = c.deal;
    if (deal == pDataStorage->lastDeal.get())
        drawFields(View());
}

bool Trade::changing(std::int32_t deal, Field field) const {
    for (const auto& [no, c] : changes_) {
        if (c.deal == deal && (field == Field::None || c.field == field))
            return true;
    }
    return false;
}

void Trade::AcceptPressed() {
    const auto shown = pDataStorage->DealOnShow();
    if (!bDealActive || !shown || edit_.acceptPending)
        return;
    if (edit_.mode != Mode::Created || shown->status != DealStatus::Created)
        return;
    // An accept is of the terms on show: not while a change of the player's own (an edit that
    // this very tap ended, say) is still on its way to the server.
    if (changing(shown->pk)) {
        edit_.note = "Ваше изменение ещё в пути: согласитесь, когда сделка обновится";
        render();
        return;
    }
    edit_.acceptPending = true;
    acceptDeal_ = shown->pk;
    acceptSeen_ = shown;
    acceptSince_ = scene().clock().time();
    render();
    // The other side may have changed the terms since the last re-read: accept only what is
    // on show. The store takes a newer copy and puts it on show before this answer runs.
    const Liveness::Token alive = alive_.token();
    const std::int32_t pk = shown->pk;
    pDataStorage->RereadDeal(pk, shown, [this, alive, pk](bool changed) {
        if (!alive)
            return;
        DataStorage* ds = pDataStorage;
        if (changed) {
            if (acceptDeal_ == pk)
                edit_.acceptPending = false;
            if (ds->lastDeal.get() == pk)
                edit_.note = "Условия сделки изменились: проверьте их и согласитесь снова";
            render();
            return;
        }
        if (!edit_.acceptPending || acceptDeal_ != pk || ds->lastDeal.get() != pk)
            return;
        ds->DealAccept();
    });
}

} // namespace fb
