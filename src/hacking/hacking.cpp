#include "hacking/hacking.hpp"

#include "common/numbers.hpp"
#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <algorithm>

namespace fb {

namespace {

std::optional<std::int32_t> parseInt32(const OptText& v) {
    return v ? ParseWhole32(*v) : std::nullopt;
}

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};

} // namespace

const std::vector<float>& Hacking::LayerSpeeds() {
    // Inner to outer, alternating directions: every layer turns, so a gap always comes round.
    static const std::vector<float> speeds{1.2f, -0.7f, 0.4f};
    return speeds;
}

Hacking::Hacking(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "Hacking", qmlSource) {
    // The game's objects live beside the screen; they step after it in every fixed step.
    const auto& speeds = LayerSpeeds();
    for (std::size_t n = 0;; ++n) {
        const std::string name = "Layer" + std::to_string(n);
        Item layer = tryFind(name);
        if (!layer.valid())
            break;
        HackLayer l;
        l.plane = &scene.create<HackingPlane>("HackingPlane" + std::to_string(n), layer,
                                              find(name + "Elem"));
        const float speed = n < speeds.size() ? speeds[n] : 0.0f;
        if (speed != 0.0f)
            l.rotator = &scene.create<HackPlaneRotatate>("HackPlaneRotatate" + std::to_string(n),
                                                         layer, speed);
        Layers.push_back(l);
    }
    hackCursor = &scene.create<HackCursor>("HackCursor", find("Cursor"), *this);
    hackCursor->steerMark = tryFind("SteerPoint");
}

Hacking::~Hacking() {
    subs_.dispose();
    for (auto& t : targets)
        t.disp.dispose();
}

void Hacking::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    if (!pDataStorage->Configuration.bIsHacking) {
        setActive(false);
        for (const HackLayer& l : Layers) {
            l.plane->setActive(false);
            if (l.rotator)
                l.rotator->setActive(false);
        }
        hackCursor->setActive(false);
        return;
    }
    enabled_ = true;

    Results = find<Text>("Results");
    bStart = find<Button>("bStart");
    bGiveUp = find<Button>("bGiveUp");
    dTarget = find<Dropdown>("dTarget");
    tgtItems = find("tgtItems");
    cpyItems = find("cpyItems");
    tgtTemplate = find<Button>("tgtTemplate");
    cpyTemplate = find<Button>("cpyTemplate");

    HackingPlanes.clear();
    HackPlanesRotate.clear();
    tgtTemplate.hide();
    cpyTemplate.hide();
    for (const HackLayer& l : Layers) {
        HackingPlanes.push_back(l.plane);
        if (l.rotator)
            HackPlanesRotate.push_back(l.rotator);
    }

    tgtMenu = std::make_unique<InventoryMenu>();
    tgtMenu->Init(tgtTemplate);
    tgtMenu->showCredits = true;
    tgtMenu->PickMode([this](const ItemPtr& row) { tgtPick(row); });
    cpyMenu = std::make_unique<InventoryMenu>();
    cpyMenu->Init(cpyTemplate);
    cpyMenu->showCredits = true;
    cpyMenu->PickMode([this](const ItemPtr& row) { cpyPick(row); });
    // The registry may have loaded before this screen started; its signal does not replay.
    tgtMenu->FeaturesUpated();
    cpyMenu->FeaturesUpated();

    BodyDef target;
    target.kind = BodyKind::Kinematic;
    target.shape = BodyShape::Circle;
    target.sensor = true;
    PhysicsWorld::of(scene()).addBody(find("Target"), target);

    subs_ += pDataStorage->character.subscribePresent(
        [this](const CharacterPtr& ch) { UpdateTargets(ch); });
    // Contacts are known by their feature type, which may arrive after the character.
    subs_ += pDataStorage->featureTypes.updated.subscribe([this] {
        if (const CharacterPtr& ch = pDataStorage->character.get())
            UpdateTargets(ch);
    });
    // A failed request never answers: its error report ends the wait, so the button works again.
    subs_ += pDataStorage->msgText.subscribePresent([this](const OptText&) { waiting_ = false; });
    subs_ += bGiveUp.onClick([this] { HackingFailed(); });

    SetPhase(HackPhase::SELECT_TARGET);
}

// ---- targets ----------------------------------------------------------------------------------

void Hacking::UpdateTargets(const CharacterPtr& ch) {
    for (auto& t : targets)
        t.disp.dispose();
    targets.clear();
    targets.push_back(TradePeer{0, "Выберите цель", {}});
    const auto contact = pDataStorage->featureTypes.TryByName("Contact");
    if (ch && ch->features && contact) {
        for (const auto& f : *ch->features) {
            if (!f || f->type != contact->pk)
                continue;
            const auto id = parseInt32(f->value);
            if (!id)
                continue;
            targets.push_back(TradePeer{*id, "", {}});
            const std::size_t i = targets.size() - 1;
            Subscription s =
                pDataStorage->NameCharChacheSubscribe(*id, [this, i](const std::string& n) {
                    if (i < targets.size()) {
                        targets[i].name = n;
                        UpdateTgtDropdown();
                    }
                });
            targets[i].disp = std::move(s);
        }
    }
    UpdateTgtDropdown();
}

void Hacking::UpdateTgtDropdown() {
    dTarget.clearOptions();
    std::vector<std::string> names;
    for (const auto& t : targets)
        names.push_back(t.name);
    dTarget.addOptions(names);
}

// ---- the loot lists ---------------------------------------------------------------------------

void Hacking::showLists() {
    tgtMenu->ItemsUpdated(items);
    cpyMenu->ItemsUpdated(cpy);
}

void Hacking::tgtPick(const ItemPtr& row) {
    if (!row || !row->ft)
        return;
    const FeaturePtr f = row->ft;
    auto it = std::find(items.begin(), items.end(), f);
    if (it == items.end())
        return;
    items.erase(it);
    cpy.push_back(f);
    showLists();
}

void Hacking::cpyPick(const ItemPtr& row) {
    if (!row || !row->ft)
        return;
    const FeaturePtr f = row->ft;
    auto it = std::find(cpy.begin(), cpy.end(), f);
    if (it == cpy.end())
        return;
    cpy.erase(it);
    items.push_back(f);
    showLists();
}

void Hacking::DoCopy() {
    if (waiting_)
        return;
    const CharacterPtr me = pDataStorage->character.get();
    const std::int32_t buyer = me ? me->pk : 0;
    std::vector<DealOperationDesc> ops;
    for (const auto& f : cpy) {
        if (!f)
            continue;
        DealOperationDesc op;
        op.buyer = buyer;
        const auto type = f->type > 0 ? pDataStorage->featureTypes.TryByPK(f->type) : nullptr;
        if (type && type->integer) {
            // An amount is taken whole: all the target holds.
            op.operation = "Trade";
            op.amount = parseInt32(f->value).value_or(0);
            op.feature = f->type;
        } else {
            op.operation = type && type->replicable ? "Copy" : "Trade";
            op.resource = f->resource;
            op.feature = f->pk;
        }
        ops.push_back(op);
    }
    waiting_ = true;
    const Liveness::Token alive = liveness_.token();
    const std::uint64_t no = ++request_;
    pDataStorage->HackDoHack(tgtNow, ops, [this, alive, no](const BasicResponse& r) {
        if (!alive.alive() || no != request_)
            return;
        waiting_ = false;
        if (r.success) {
            SetPhase(HackPhase::SELECT_TARGET);
            pDataStorage->LoadCharacterData();
        } else {
            pDataStorage->ShowMessage("Копирование данных не удалось");
        }
    });
}

// ---- the game ---------------------------------------------------------------------------------

int Hacking::CalculateDiff() {
    const CharacterPtr me = pDataStorage->character.get();
    attack_level = me ? me->GetNumericFeature("Hacker") : 0;
    const std::int64_t d =
        static_cast<std::int64_t>(attack_level) - static_cast<std::int64_t>(defensive_level);
    if (d < 0)
        return -1;
    return d >= 2 ? 2 : static_cast<int>(d);
}

void Hacking::bindStart(const std::string& label, std::function<void()> action) {
    StartDisp.dispose();
    bStart.setCaption(label);
    StartDisp = bStart.onClick(std::move(action));
}

void Hacking::SetPhase(HackPhase p) {
    phase = p;
    StartDisp.dispose();
    // A phase change ends any wait; answers meant for the old phase are dropped.
    waiting_ = false;
    ++request_;
    switch (p) {
    case HackPhase::SELECT_TARGET:
        if (bHacking)
            StopHack();
        for (HackingPlane* plane : HackingPlanes)
            plane->Clean();
        Results.hide();
        hackCursor->cursor.hide();
        bGiveUp.hide();
        bStart.show();
        dTarget.show();
        bindStart("Взломать", [this] { StartHack(); });
        tgtItems.hide();
        cpyItems.hide();
        break;
    case HackPhase::PLAY_HACK:
    case HackPhase::LOCK_HACK: {
        const int diff = CalculateDiff();
        if (diff < 0) {
            pDataStorage->ShowMessage("У вас недостаточно навыка для взлома данного объекта");
            SetPhase(HackPhase::SELECT_TARGET);
            return;
        }
        tgtItems.hide();
        cpyItems.hide();
        bStart.hide();
        dTarget.hide();
        hackCursor->cursor.show();
        // The answer that starts a game may come while another screen is in view.
        pSwitcher->FocusOn(*this);
        pSwitcher->SetLocked(true, 0);
        for (HackingPlane* plane : HackingPlanes)
            plane->Generate(5 - diff);
        for (HackPlaneRotatate* r : HackPlanesRotate)
            r->Rotate = true;
        hackCursor->ResetCursor();
        // The game runs from here until StopHack: it needs every frame and fixed step.
        bHacking = true;
        Results.hide();
        bGiveUp.show();
        break;
    }
    case HackPhase::LOAD_DATA:
        if (bHacking)
            StopHack();
        for (HackingPlane* plane : HackingPlanes)
            plane->Clean();
        hackCursor->cursor.hide();
        Results.hide();
        bGiveUp.hide();
        bStart.show();
        tgtItems.show();
        cpy.clear();
        showLists();
        cpyItems.show();
        bindStart("Скопировать", [this] { DoCopy(); });
        break;
    }
}

void Hacking::StartHack() {
    if (waiting_)
        return;
    const int sel = dTarget.selectedIndex();
    if (sel < 0 || static_cast<std::size_t>(sel) >= targets.size() ||
        targets[static_cast<std::size_t>(sel)].pk == 0) {
        pDataStorage->ShowMessage(
            "Выберте цель для взлома. Взламывать можно только тех, чей контакт у вас есть");
        return;
    }
    tgtNow = targets[static_cast<std::size_t>(sel)].pk;
    waiting_ = true;
    const Liveness::Token alive = liveness_.token();
    const std::uint64_t no = ++request_;
    pDataStorage->HackLoadLevel(tgtNow, [this, alive, no](const HackDesc& h) {
        if (!alive.alive() || no != request_)
            return;
        waiting_ = false;
        defensive_level = h.defensive_hack_level;
        SetPhase(HackPhase::PLAY_HACK);
    });
}

void Hacking::StopHack() {
    // The game stops here; from now on it needs no frames of its own.
    bHacking = false;
    Results.show();
    for (HackPlaneRotatate* r : HackPlanesRotate)
        r->Rotate = false;
    bGiveUp.hide();
    pSwitcher->SetLocked(false, 0);
}

void Hacking::HackingFailed() {
    // Only the first outcome of a game counts.
    if (!bHacking)
        return;
    log::info("Hacking lost");
    Results.setColor(kRed);
    Results.setText("!!!ПРОВАЛ!!!");
    StopHack();
    StartDisp.dispose();
    bindStart("Вернуться", [this] { SetPhase(HackPhase::SELECT_TARGET); });
    bStart.show();
}

void Hacking::HackingSucceed() {
    if (!bHacking)
        return;
    log::info("Hacking won");
    Results.setColor(kGreen);
    Results.setText("!!!Успешно!!!");
    StopHack();
    StartDisp.dispose();
    if (phase == HackPhase::LOCK_HACK) {
        pDataStorage->ApplyTransition("Lock-Hack-" + std::to_string(lockTarget));
        SetPhase(HackPhase::SELECT_TARGET);
        return;
    }
    bindStart("Продолжить", [this] { InspectTarget(); });
    bStart.show();
}

void Hacking::InspectTarget() {
    if (waiting_)
        return;
    waiting_ = true;
    const Liveness::Token alive = liveness_.token();
    const std::uint64_t no = ++request_;
    pDataStorage->HackInspect(tgtNow, [this, alive, no](const std::vector<FeaturePtr>& list) {
        if (!alive.alive() || no != request_)
            return;
        waiting_ = false;
        items = list;
        SetPhase(HackPhase::LOAD_DATA);
    });
}

void Hacking::StartLockHack(int id) {
    if (!enabled_)
        return;
    lockTarget = id;
    defensive_level = 0;
    const std::string key = "Lock-Hack-" + std::to_string(id);
    if (const TransitionPtr* t = pDataStorage->transitions.find(key); t && *t)
        defensive_level = parseInt32((*t)->title).value_or(0);
    SetPhase(HackPhase::LOCK_HACK);
}

} // namespace fb
