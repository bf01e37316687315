#include "trade/trade.hpp"

#include "character/scanner.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <charconv>
#include <limits>

namespace fb {

namespace {

constexpr std::int32_t kDealListCreditsKey = 10;

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A whole number as players type it: surrounding blanks and one leading sign allowed; anything
// else, or a number outside 32 bits, is not a number.
std::optional<std::int32_t> parseInt32(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    if (s.empty())
        return std::nullopt;
    std::int32_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return out;
}

bool isCopy(const DealOperationDesc& op) {
    if (op.operation)
        return *op.operation == "Copy";
    return op.type == static_cast<std::int32_t>(DealOperationType::Copy);
}

// What an item operation moves, told without the item's record (it may live on the other phone).
std::string itemLabel(const DealOperationDesc& op) {
    const std::string what = "предмет №" + std::to_string(op.resource);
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

// Runs the body with the flag set, and clears it again even when the body throws.
template <class F> void withFlag(bool& flag, F&& body) {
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

// ---- Trade -------------------------------------------------------------------------------------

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
    TheirDealPrice = find<Text>("TheirDealPrice");
    Accept = find<Button>("Accept");
    TheirAccept = find<Button>("TheirAccept");
    AddItem = find<Button>("AddItem");
    FieldAmount = find<InputField>("FieldAmount");
    AmountOk = find<Button>("AmountOk");
    ScrollMyTempl = find<Button>("ScrollMyTempl");
    ScrollTheirTempl = find<Button>("ScrollTheirTempl");
    FieldAmount.parent().hide();

    message.setText("Создайте новую сделку или выберете из меню");

    DataStorage* ds = pDataStorage;
    subs_ += CreateByID.onClick([this] { CreateDeal(); });
    subs_ += ds->lastDeal.subscribe([this](const DealPtr& d) { SetDeal(d); });
    subs_ += ds->deals.subscribeAdded([this](std::size_t, const DealPtr&) { RebuildDeals(); });
    // A refreshed list may bring a deal that moved to another status.
    subs_ += ds->deals.subscribeReplaced([this](std::size_t, const DealPtr&) {
        staleCheck_ = true;
        RebuildDeals();
    });
    subs_ += ds->dealsUpdated.subscribe([this](const bool&) { RebuildDeals(); });
    subs_ += Deals.onValueChanged(
        [this](int i) {
            if (syncingDeals_)
                return;
            const bool inRange = i >= 0 && static_cast<std::size_t>(i) < dealsList.size();
            pDataStorage->lastDeal.forceSet(inRange ? dealsList[static_cast<std::size_t>(i)]
                                                    : nullptr);
        },
        true);
    subs_ += Price.onEndEdit([this](const std::string& t) { PriceSeted(t); });
    subs_ += TheirPrice.onEndEdit([this](const std::string& t) { TheirPriceSeted(t); });
    subs_ += Accept.onClick([this] { AcceptPressed(); });
    subs_ += BtnUpdate.onClick([ds] {
        ds->RequestDeals();
        ds->LoadCharacterData();
    });
    // Contacts are known by their feature type, which may arrive after the character.
    subs_ += ds->featureTypes.updated.subscribe([this, ds] {
        if (const CharacterPtr& c = ds->character.get())
            UpdateRecipents(*c);
    });
    subs_ += ds->character.subscribe([this](const CharacterPtr& c) {
        if (!c)
            return;
        credits.setText("Кредиты (макс " + c->GetFeature("Credits").value_or("") + ")");
        UpdateRecipents(*c);
        // The labels tell the other side from this character, also without any contact.
        RebuildDeals();
    });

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

    subs_ += AddItem.onClick([this] { AddItemPressed(); });
    lastItemsMy.clear();
    lastRowsMy_.clear();

    subs_ += bCreated.onClick([this] { SetMode(Mode::Created); });
    subs_ += bDone.onClick([this] { SetMode(Mode::Done); });
    subs_ += bFailed.onClick([this] { SetMode(Mode::Failed); });
    bCreated.setInteractable(false);
    // The other way to open a deal: scan the other player's code.
    Switcher* sw = pSwitcher;
    subs_ += CreateByQR.onClick([sw] { sw->FocusOn("Scanner"); });

    // The lists may have been shown before the item lists existed.
    if (const auto d = ds->lastDeal.get())
        SetDeal(d);
    else
        ClearDeal();
}

void Trade::Update() {
    const double now = scene().clock().time();
    if (staleCheck_) {
        // A refreshed list may hold a newer copy of the deal on show than the one shown.
        staleCheck_ = false;
        if (const auto d = pDataStorage->lastDeal.get()) {
            const int i = pDataStorage->GetDealIdx(d->pk);
            if (i >= 0) {
                const DealPtr held = pDataStorage->deals[static_cast<std::size_t>(i)];
                if (held && d->last_modified < held->last_modified)
                    pDataStorage->lastDeal.forceSet(held);
            }
        }
    }
    if (acceptPending_ && now - acceptSince_ > AcceptTimeout) {
        // The accept got no answer in time (a failed request reports itself): let the player
        // press again.
        acceptPending_ = false;
        const auto d = pDataStorage->lastDeal.get();
        if (d && bDealActive)
            SetAccept(Accept, myPk() == d->initiator ? d->initiator_accepted : d->acceptor_accepted,
                      false);
    }
    if (now - LastUpdate > UpdateTime) {
        LastUpdate = now;
        if (bDealActive) {
            if (const auto d = pDataStorage->lastDeal.get())
                pDataStorage->RefreshDeal(d->pk);
        }
    }
}

std::int32_t Trade::myPk() const {
    const auto c = pDataStorage->character.get();
    return c ? c->pk : 0;
}

std::int32_t Trade::counterpartyOf(const DealDesc& d) const {
    return myPk() == d.initiator ? d.acceptor : d.initiator;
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
            const auto pk = parseInt32(f->value.value_or(""));
            if (!pk)
                continue;
            rcptList.push_back(TradePeer{*pk, "", {}});
            const std::size_t idx = rcptList.size() - 1;
            Subscription s =
                pDataStorage->NameCharChacheSubscribe(*pk, [this, idx](const std::string& name) {
                    if (idx < rcptList.size())
                        rcptList[idx].name = name;
                    UpdateRcptDropdown();
                    RebuildDeals();
                });
            if (idx < rcptList.size())
                rcptList[idx].disp = std::move(s);
        }
    }
    UpdateRcptDropdown();
}

void Trade::UpdateRcptDropdown() {
    rcpt.clearOptions();
    std::vector<std::string> names;
    names.reserve(rcptList.size());
    for (const auto& p : rcptList)
        names.push_back(p.name);
    rcpt.addOptions(names);
}

int Trade::GetPeerIDbyPK(std::int32_t pk) const {
    for (std::size_t i = 0; i < rcptList.size(); ++i) {
        if (rcptList[i].pk == pk)
            return static_cast<int>(i);
    }
    return 0;
}

std::string Trade::GetPeerNameByPK(std::int32_t pk) const {
    const int i = GetPeerIDbyPK(pk);
    if (i == 0)
        return "Неизвестно";
    return rcptList[static_cast<std::size_t>(i)].name;
}

// ---- deal list ---------------------------------------------------------------------------------

void Trade::RebuildDeals() {
    ListCreated.clear();
    ListFailed.clear();
    ListAccepted.clear();
    for (const auto& d : pDataStorage->deals.items()) {
        if (!d)
            continue;
        switch (d->status) {
        case DealStatus::Created:
            ListCreated.push_back(d);
            break;
        case DealStatus::Failed:
            ListFailed.push_back(d);
            break;
        case DealStatus::Accepted:
            ListAccepted.push_back(d);
            break;
        }
    }
    UpdateDealDropdown();
}

void Trade::UpdateDealDropdown() {
    dealsList.clear();
    dealsList.push_back(nullptr);
    Deals.clearOptions();
    Deals.addOption(ActualMode == Mode::Created ? "Новая сделка" : "Выберите сделку");
    const std::vector<DealPtr>& list = ActualMode == Mode::Created ? ListCreated
                                       : ActualMode == Mode::Done  ? ListAccepted
                                                                   : ListFailed;
    for (const auto& d : list)
        AddDeal(d);
    selectDealOnShow();
}

void Trade::selectDealOnShow() {
    // The options may have moved: keep the selection on the deal that is on show (or on the
    // first entry when it is no longer listed) without changing what is on show.
    const auto d = pDataStorage->lastDeal.get();
    const int idx = d ? GetDealIDByDesc(*d) : 0;
    if (Deals.selectedIndex() == idx)
        return;
    withFlag(syncingDeals_, [&] { Deals.setSelectedIndex(idx); });
}

void Trade::AddDeal(const DealPtr& deal) {
    dealsList.push_back(deal);
    const auto ch = pDataStorage->character.get();
    if (!ch || !deal)
        return;
    std::int32_t cp = 0;
    if (deal->initiator != ch->pk)
        cp = deal->initiator;
    else if (deal->acceptor != ch->pk)
        cp = deal->acceptor;
    std::int32_t amount = 0;
    if (const auto* op = deal->GetOpertionByFeatureID(kDealListCreditsKey))
        amount = op->amount;
    Deals.addOption(GetPeerNameByPK(cp) + " " + std::to_string(amount) + "c");
}

int Trade::GetDealIDByDesc(const DealDesc& d) const {
    for (std::size_t i = 0; i < dealsList.size(); ++i) {
        if (dealsList[i] && dealsList[i]->pk == d.pk)
            return static_cast<int>(i);
    }
    return 0;
}

void Trade::SetMode(Mode m) {
    ActualMode = m;
    UpdateDealDropdown();
    Deals.setSelectedIndex(0);
    pDataStorage->lastDeal.forceSet(nullptr);
    bCreated.setInteractable(m != Mode::Created);
    bDone.setInteractable(m != Mode::Done);
    bFailed.setInteractable(m != Mode::Failed);
}

// ---- creating deals ----------------------------------------------------------------------------

void Trade::CreateDeal() {
    const auto price = parseInt32(Price.text());
    if (!price) {
        message.setText("Не могу распознать цену");
        return;
    }
    const int sel = rcpt.selectedIndex();
    if (sel <= 0 || static_cast<std::size_t>(sel) >= rcptList.size()) {
        message.setText("Выберите контрагента");
        return;
    }
    _CreateDeal(rcptList[static_cast<std::size_t>(sel)].pk, *price);
}

void Trade::_CreateDeal(std::int32_t acc, std::int32_t price) {
    std::weak_ptr<bool> alive = alive_;
    pDataStorage->CreateDeal(acc, price, [this, alive](const DealPtr& d) {
        if (alive.expired() || !d)
            return;
        // The store has put the deal on show already; the selection follows it.
        const int idx = GetDealIDByDesc(*d);
        withFlag(syncingDeals_, [&] { Deals.setSelectedIndex(idx); });
    });
}

void Trade::NewDealByID(int i) {
    std::weak_ptr<bool> alive = alive_;
    pDataStorage->LoadOtherPlayerInfo(i, [this, alive](const PlayerPtr& player) {
        if (alive.expired() || !player)
            return;
        _CreateDeal(player->character, 0);
        pSwitcher->FocusOn("Trade");
    });
}

// ---- the deal on show --------------------------------------------------------------------------

void Trade::SetDeal(const DealPtr& d) {
    if (!d) {
        ClearDeal();
        return;
    }
    if (acceptPending_ && (d->pk != acceptDeal_ || acceptBase_ < d->last_modified))
        acceptPending_ = false;
    if (d->pk != amountDeal_) {
        // An amount picked for another deal must not land in this one.
        amountOkSub_.dispose();
        FieldAmount.parent().hide();
    }
    CreateByQR.hide();
    CreateByID.hide();
    std::int32_t cp = 0;
    if (myPk() == d->initiator) {
        SetAccept(Accept, d->initiator_accepted, false);
        SetAccept(TheirAccept, d->acceptor_accepted, true);
        cp = d->acceptor;
    } else {
        SetAccept(Accept, d->acceptor_accepted, false);
        SetAccept(TheirAccept, d->initiator_accepted, true);
        cp = d->initiator;
    }
    rcpt.setSelectedIndex(GetPeerIDbyPK(cp));
    rcpt.setInteractable(false);
    selectDealOnShow();
    SetStatus(*d);
    bDealActive = true;
    TheirPrice.setText("0");
    Price.setText("0");
    UpdateMenu(*d);
    setMyPicked();
    showDealPrice(*d);
    if (ActualMode == Mode::Created && d->status == DealStatus::Accepted)
        announceDone(*d);
}

void Trade::ClearDeal() {
    rcpt.setSelectedIndex(0);
    Price.setText("0");
    TheirPrice.setText("0");
    acceptPending_ = false;
    SetAccept(Accept, false, false);
    SetAccept(TheirAccept, false, true);
    message.setText("Новая сделка");
    bDealActive = false;
    const bool created = ActualMode == Mode::Created;
    rcpt.setInteractable(created);
    Price.setInteractable(created);
    TheirPrice.setInteractable(created);
    CreateByID.setVisible(created);
    CreateByQR.setVisible(created);
    AddItem.setInteractable(false);
    amountOkSub_.dispose();
    FieldAmount.parent().hide();
    MyDealPrice.setText("");
    TheirDealPrice.setText("");
    lastItemsMy.clear();
    lastItemsTheirs.clear();
    lastRowsMy_.clear();
    lastRowsTheirs_.clear();
    if (myInvMenu) {
        myInvMenu->ItemsUpdated(std::vector<ItemPtr>{});
        setMyPicked();
    }
    if (theirInvMenu)
        theirInvMenu->ItemsUpdated(std::vector<ItemPtr>{});
}

void Trade::SetAccept(Button& button, bool accepted, bool theirs) {
    if (theirs)
        button.setCaption(accepted ? "Согласен" : "Не согласен");
    else
        button.setCaption(accepted ? "Согласен" : "Согласиться");
    button.setInteractable(ActualMode == Mode::Created && !theirs && !accepted && !acceptPending_);
}

void Trade::SetStatus(const DealDesc& d) {
    std::string word;
    bool editable = false;
    switch (d.status) {
    case DealStatus::Created:
        word = " создана ";
        editable = ActualMode == Mode::Created;
        break;
    case DealStatus::Failed:
        word = " провалена ";
        break;
    case DealStatus::Accepted:
        word = " совершена ";
        break;
    default:
        message.setText("Сделка Статус " + std::to_string(static_cast<std::int32_t>(d.status)) +
                        " неизвестен");
        return;
    }
    message.setText("Сделка " + word);
    Price.setInteractable(editable);
    TheirPrice.setInteractable(editable);
}

void Trade::UpdateMenu(const DealDesc& d) {
    AddItem.setInteractable(true);
    const auto ch = pDataStorage->character.get();
    if (!ch || !myInvMenu || !theirInvMenu)
        return;
    std::map<std::int32_t, FeaturePtr> own;
    if (ch->features) {
        for (const auto& f : *ch->features) {
            if (f && f->resource != 0)
                own.emplace(f->resource, f);
        }
    }
    const std::int32_t ck = creditsKey();
    std::vector<Row> mine;
    std::vector<Row> theirs;
    if (d.operations) {
        for (const auto& op : *d.operations) {
            // Items carry a resource; only an amount of the credits type is a price.
            const std::int32_t credit =
                ck != 0 && op.resource == 0 && op.feature == ck ? op.amount : 0;
            const bool toMe = op.buyer == ch->pk;
            if (credit != 0) {
                (toMe ? TheirPrice : Price).setText(std::to_string(credit));
                continue;
            }
            Row row;
            if (op.resource != 0) {
                const auto it = own.find(op.resource);
                if (!toMe && it != own.end()) {
                    row.ft = it->second;
                    row.own = true;
                    row.label = it->second->name.value_or("");
                } else {
                    row.ft = placeholderFeature(op);
                    row.label = itemLabel(op);
                }
            } else {
                const auto type = pDataStorage->featureTypes.TryByPK(op.feature);
                auto f = std::make_shared<FetureDesc>();
                f->type = op.feature;
                f->value = std::to_string(op.amount);
                if (type) {
                    f->name = type->name;
                    row.label = type->name.value_or("") + " " + std::to_string(op.amount);
                } else {
                    row.label =
                        "Признак " + std::to_string(op.feature) + ": " + std::to_string(op.amount);
                }
                row.ft = std::move(f);
            }
            (toMe ? theirs : mine).push_back(std::move(row));
        }
    }
    showRows(*myInvMenu, mine);
    showRows(*theirInvMenu, theirs);
    lastRowsMy_ = std::move(mine);
    lastRowsTheirs_ = std::move(theirs);
    lastItemsMy.clear();
    for (const auto& r : lastRowsMy_)
        lastItemsMy.push_back(r.ft);
    lastItemsTheirs.clear();
    for (const auto& r : lastRowsTheirs_)
        lastItemsTheirs.push_back(r.ft);
}

void Trade::showRows(InventoryMenu& menu, const std::vector<Row>& rows) {
    std::vector<ItemPtr> items;
    items.reserve(rows.size());
    for (const auto& r : rows) {
        ItemPtr item;
        if (r.own)
            item = menu.CreateItemByType(r.ft);
        if (!item)
            item = std::make_shared<ItemDealOperation>(r.ft, r.label);
        items.push_back(std::move(item));
    }
    menu.ItemsUpdated(items);
}

void Trade::setMyPicked() {
    if (!myInvMenu)
        return;
    if (ActualMode == Mode::Created)
        myInvMenu->PickMode([this](const ItemPtr& row) { MyInvDelete(row); });
    else
        myInvMenu->PickMode({});
}

void Trade::showDealPrice(const DealDesc& d) {
    MyDealPrice.setText("");
    TheirDealPrice.setText("");
    if (d.price == 0)
        return;
    // The price is what the initiator pays the acceptor; negative when the acceptor pays.
    const bool initiatorPays = d.price > 0;
    const bool iPay = (myPk() == d.initiator) == initiatorPays;
    const std::int64_t amount = initiatorPays ? d.price : -static_cast<std::int64_t>(d.price);
    (iPay ? MyDealPrice : TheirDealPrice).setText("Цена сделки: " + std::to_string(amount) + "c");
}

void Trade::announceDone(const DealDesc& d) {
    if (!announced_.insert(d.pk).second)
        return;
    DataStorage* ds = pDataStorage;
    std::weak_ptr<bool> alive = alive_;
    auto msg = std::make_shared<ShowMessage>("Сделка завершена", "OK", [this, ds, alive] {
        if (alive.expired())
            return;
        ds->lastDeal.forceSet(nullptr);
        ds->LoadCharacterData();
        Deals.setSelectedIndex(0);
        ds->msgAction.forceSet(nullptr);
    });
    ds->msgAction.forceSet(msg);
}

// ---- editing -----------------------------------------------------------------------------------

void Trade::AddItemPressed() {
    const auto ch = pDataStorage->character.get();
    if (!ch || !myInvMenu)
        return;
    AddItem.setInteractable(false);
    const auto d = pDataStorage->lastDeal.get();
    std::vector<FeaturePtr> offer;
    if (ch->features) {
        for (const auto& f : *ch->features) {
            // Only what the server lets change hands is offered.
            const auto type = f ? pDataStorage->featureTypes.TryByPK(f->type) : nullptr;
            if (!type || !type->tradable)
                continue;
            bool inDeal = false;
            if (d && d->operations) {
                for (const auto& op : *d->operations)
                    inDeal = inDeal || op.resource == f->resource;
            }
            if (!inDeal)
                offer.push_back(f);
        }
    }
    myInvMenu->ItemsUpdated(offer);
    myInvMenu->PickMode([this](const ItemPtr& item) { MyInvPicked(item); });
}

void Trade::MyInvPicked(const ItemPtr& item) {
    showRows(*myInvMenu, lastRowsMy_);
    setMyPicked();
    const auto d = pDataStorage->lastDeal.get();
    const auto ch = pDataStorage->character.get();
    if (!bDealActive || !d || !ch || !item || !item->ft) {
        log::error("deal or character is null");
        return;
    }
    const FeaturePtr ft = item->ft;
    const auto type = ft->type > 0 ? pDataStorage->featureTypes.TryByPK(ft->type) : nullptr;
    const std::int32_t cp = counterpartyOf(*d);
    const std::int32_t dealPk = d->pk;
    if (type && type->integer) {
        FieldAmount.setText(ft->value.value_or(""));
        FieldAmount.parent().show();
        const std::int32_t typeKey = ft->type;
        amountDeal_ = dealPk;
        amountOkSub_ = AmountOk.onClick([this, dealPk, cp, typeKey] {
            DealOperationDesc op;
            op.deal = dealPk;
            op.buyer = cp;
            op.operation = "Trade";
            op.feature = typeKey;
            op.amount = parseInt32(FieldAmount.text()).value_or(0);
            pDataStorage->AddDealOperation(op);
            AddItem.setInteractable(true);
            FieldAmount.parent().hide();
            // One operation per pick.
            amountOkSub_.dispose();
        });
        return;
    }
    DealOperationDesc op;
    op.deal = dealPk;
    op.buyer = cp;
    op.operation = type && type->replicable ? "Copy" : "Trade";
    op.resource = ft->resource;
    pDataStorage->AddDealOperation(op);
    AddItem.setInteractable(true);
}

void Trade::MyInvDelete(const ItemPtr& row) {
    // Rows of a finished deal are for reading only.
    if (ActualMode != Mode::Created)
        return;
    const auto d = pDataStorage->lastDeal.get();
    if (!bDealActive || !d) {
        log::error("deal is null");
        return;
    }
    if (!row || !row->ft)
        return;
    const std::int32_t cp = counterpartyOf(*d);
    const DealOperationDesc* found = nullptr;
    if (d->operations) {
        for (const auto& op : *d->operations) {
            const bool match =
                row->ft->resource != 0
                    ? op.resource == row->ft->resource
                    : op.resource == 0 && op.feature == row->ft->type && op.buyer == cp;
            if (match) {
                found = &op;
                break;
            }
        }
    }
    if (found)
        pDataStorage->RemoveDealOperation(*found);
    else
        pDataStorage->ShowMessage("Не могу удалить элемент. Элемент не найден");
}

void Trade::PriceSeted(const std::string& text) {
    if (!bDealActive)
        return;
    const auto v = parseInt32(text);
    const auto d = pDataStorage->lastDeal.get();
    if (!v || !d)
        return;
    const std::int32_t ck = creditsKey();
    if (ck == 0) {
        log::error("Feature type Credits not found");
        return;
    }
    const std::int32_t cp = counterpartyOf(*d);
    if (d->operations) {
        for (const auto& op : *d->operations) {
            if (op.resource != 0 || op.feature != ck || op.buyer != cp)
                continue;
            if (*v != 0) {
                // The held deal changes only when the server's copy is read again.
                DealOperationDesc changed = op;
                changed.amount = *v;
                pDataStorage->UpdateDealOperation(changed);
            } else {
                pDataStorage->RemoveDealOperation(op);
            }
            return;
        }
    }
    DealOperationDesc op;
    op.deal = d->pk;
    op.buyer = cp;
    op.operation = "Trade";
    op.feature = ck;
    op.amount = *v;
    pDataStorage->AddDealOperation(op);
}

void Trade::TheirPriceSeted(const std::string& text) {
    const auto d = pDataStorage->lastDeal.get();
    if (!bDealActive || !d)
        return;
    const auto v = parseInt32(text);
    if (!v)
        return;
    if (myPk() == d->initiator) {
        // -(-2147483648) has no 32-bit value.
        if (*v == std::numeric_limits<std::int32_t>::min())
            return;
        pDataStorage->UpdateDealPrice(-*v);
    } else {
        pDataStorage->UpdateDealPrice(*v);
    }
}

void Trade::AcceptPressed() {
    const auto shown = pDataStorage->lastDeal.get();
    if (!bDealActive || !shown || acceptPending_)
        return;
    if (ActualMode != Mode::Created || shown->status != DealStatus::Created)
        return;
    acceptPending_ = true;
    acceptDeal_ = shown->pk;
    acceptBase_ = shown->last_modified;
    acceptSince_ = scene().clock().time();
    Accept.setInteractable(false);
    // The other side may have changed the terms since the last re-read: accept only what is
    // on show.
    std::weak_ptr<bool> alive = alive_;
    pDataStorage->RereadDeal(shown->pk, [this, alive, shown](const DealPtr& fresh) {
        if (alive.expired() || !fresh)
            return;
        DataStorage* ds = pDataStorage;
        const auto now = ds->lastDeal.get();
        if (shown->last_modified < fresh->last_modified) {
            if (now && now->pk == fresh->pk) {
                const int i = ds->GetDealIdx(fresh->pk);
                const DealPtr held = i >= 0 ? ds->deals[static_cast<std::size_t>(i)] : fresh;
                if (now->last_modified < held->last_modified)
                    ds->lastDeal.forceSet(held);
            }
            if (acceptDeal_ == shown->pk)
                acceptPending_ = false;
            if (const auto d = ds->lastDeal.get(); d && d->pk == shown->pk) {
                SetAccept(Accept,
                          myPk() == d->initiator ? d->initiator_accepted : d->acceptor_accepted,
                          false);
                message.setText("Условия сделки изменились: проверьте их и согласитесь снова");
            }
            return;
        }
        if (!acceptPending_ || acceptDeal_ != shown->pk || !now || now->pk != shown->pk)
            return;
        ds->DealAccept();
    });
}

} // namespace fb
