/*
 * Runs the hacking screen, from choosing a contact through the ring game to copying what the
 * target holds; a lock joins at the game. SetPhase moves the flow, show draws each stage through
 * MakeHackView and binds the action button to press, and press starts the next step. The level,
 * inspect and copy requests share waiting_, which blocks a second press, and request_, which tells
 * a current answer from a stale one. Start has to run before any phase, since it fetches the
 * widgets and services that the phases use.
 */
#include "hacking/hacking.hpp"

#include "platform/log.hpp"
#include "shell/switcher.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace fb {

namespace {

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
    // Layers are taken by number up to the first name the canvas lacks: with Layer0, Layer1 and
    // Layer3 present, only the first two are used.
    for (std::size_t n = 0;; ++n) {
        const std::string name = "Layer" + std::to_string(n);
        Item layer = tryFind(name);
        if (!layer.valid())
            break;
        HackLayer l;
        l.plane = &scene.create<HackingPlane>("HackingPlane" + std::to_string(n), layer,
                                              find(name + "Elem"));
        // A layer past the end of the speed table gets 0 and no rotator: with three speeds, Layer3
        // stands still and its rotator stays null, so code that walks Layers must check it.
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
    // These callbacks hold a bare this, so they are cut off before the members they use go away.
    // Requests under way are not cancelled; their answers test a Liveness token instead.
    subs_.dispose();
    for (auto& t : targets)
        t.disp.dispose();
}

void Hacking::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    // With hacking configured off, the field objects made by the constructor are switched off too,
    // the widget fields stay unset, and enabled_ stays false, which makes StartLockHack do
    // nothing.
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
    tgtList = find<ScrollView>("tgtList");
    cpyList = find<ScrollView>("cpyList");
    tgtMore = find<Text>("tgtMore");
    cpyMore = find<Text>("cpyMore");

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

    // The subscriptions come after the widgets and menus are ready, in case a callback runs at
    // once and draws through them.
    subs_ += pDataStorage->character.subscribePresent(
        [this](const CharacterPtr& ch) { UpdateTargets(ch); });
    // Contacts are known by their feature type, which may arrive after the character.
    subs_ += pDataStorage->featureTypes.updated.subscribe([this] {
        if (const CharacterPtr& ch = pDataStorage->character.get())
            UpdateTargets(ch);
        // The rows are named by their types.
        if (stage_ == HackStage::Taking)
            show(stage_);
    });
    subs_ += tgtList.onViewportChanged([this] { drawMoreHints(); });
    subs_ += cpyList.onViewportChanged([this] { drawMoreHints(); });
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
    // Entry 0 is the prompt with key 0, so contacts start at 1 and a drop-down index is also an
    // index into targets. StartHack relies on both.
    targets.push_back(TradePeer{0, "Выберите цель", {}});
    for (const std::int32_t id : HackTargetKeys(ch.get(), pDataStorage->featureTypes))
        targets.push_back(TradePeer{id, "", {}});
    // One name subscription per distinct key; the names known at once are drawn together below.
    subscribingNames_ = true;
    std::unordered_set<std::int32_t> seen;
    for (std::size_t i = 1; i < targets.size(); ++i) {
        const std::int32_t id = targets[i].pk;
        // With keys 7, 9, 7 the second 7 is skipped: targetNamed writes a name to every entry with
        // that key, so the subscription kept in the first entry serves both.
        if (!seen.insert(id).second)
            continue;
        Subscription s = pDataStorage->NameCharChacheSubscribe(
            id, [this, id](const std::string& n) { targetNamed(id, n); });
        if (i < targets.size())
            targets[i].disp = std::move(s);
    }
    subscribingNames_ = false;
    UpdateTgtDropdown();
}

void Hacking::targetNamed(std::int32_t id, const std::string& name) {
    for (std::size_t i = 1; i < targets.size(); ++i) {
        if (targets[i].pk != id)
            continue;
        targets[i].name = name;
        // A later name changes only its own option.
        if (!subscribingNames_)
            dTarget.setOption(static_cast<int>(i), name);
    }
}

void Hacking::UpdateTgtDropdown() {
    // Contacts without a name yet still get an empty option, since leaving them out would shift
    // the indexes that StartHack and targetNamed use.
    std::vector<std::string> names;
    names.reserve(targets.size());
    for (const auto& t : targets)
        names.push_back(t.name);
    dTarget.setOptions(names);
}

// ---- the loot lists ---------------------------------------------------------------------------

void Hacking::tgtPick(const ItemPtr& row) {
    if (!row || !row->ft)
        return;
    const FeaturePtr f = row->ft;
    // The search compares pointers, so only the very record the row was made from moves to cpy,
    // and a row whose feature has already left items changes nothing.
    auto it = std::find(items.begin(), items.end(), f);
    if (it == items.end())
        return;
    items.erase(it);
    cpy.push_back(f);
    show(stage_);
}

void Hacking::cpyPick(const ItemPtr& row) {
    if (!row || !row->ft)
        return;
    // The mirror of tgtPick: the feature goes to the end of items, not back to its old place.
    const FeaturePtr f = row->ft;
    auto it = std::find(cpy.begin(), cpy.end(), f);
    if (it == cpy.end())
        return;
    cpy.erase(it);
    items.push_back(f);
    show(stage_);
}

void Hacking::DoCopy() {
    if (waiting_)
        return;
    const CharacterPtr me = pDataStorage->character.get();
    const std::vector<DealOperationDesc> ops =
        CopyOperations(cpy, me ? me->pk : 0, pDataStorage->featureTypes);
    // The wait and the number are set before the call, so an answer would be accepted even if it
    // came before HackDoHack returned.
    waiting_ = true;
    const Liveness::Token alive = liveness_.token();
    const std::uint64_t no = ++request_;
    pDataStorage->HackDoHack(tgtNow, ops, [this, alive, no](const BasicResponse& r) {
        // The token is tested first because request_ is a member and may be gone together with the
        // screen.
        if (!alive.alive() || no != request_)
            return;
        waiting_ = false;
        if (r.success) {
            SetPhase(HackPhase::SELECT_TARGET);
            DataStorage* ds = pDataStorage;
            ds->LoadCharacterData([ds](const CharacterPtr&) { ds->ReportDone("Данные скопированы"); });
        } else {
            pDataStorage->ShowMessage("Копирование данных не удалось");
        }
    });
}

// ---- what the screen shows --------------------------------------------------------------------

void Hacking::show(HackStage stage) {
    stage_ = stage;
    const HackView v = MakeHackView(stage, items, cpy);
    // The previous binding goes first, so a press does not run an earlier stage's action, and a
    // stage without an action leaves none bound.
    StartDisp.dispose();
    bStart.setVisible(v.action != HackAction::None);
    if (v.action != HackAction::None) {
        bStart.setCaption(v.actionLabel);
        StartDisp = bStart.onClick([this, a = v.action] { press(a); });
    }
    dTarget.setVisible(v.targetsShown);
    hackCursor->cursor.setVisible(v.cursorShown);
    bGiveUp.setVisible(v.giveUpShown);
    if (v.result.empty()) {
        Results.hide();
    } else {
        Results.setColor(v.resultWon ? kGreen : kRed);
        Results.setText(v.result);
        Results.show();
    }
    // Hidden lists keep their rows: they are drawn again when they show.
    if (v.listsShown) {
        tgtMenu->ItemsUpdated(lootRows(*tgtMenu, v.takeable));
        cpyMenu->ItemsUpdated(lootRows(*cpyMenu, v.chosen));
    }
    tgtItems.setVisible(v.listsShown);
    cpyItems.setVisible(v.listsShown);
    drawMoreHints();
}

std::vector<ItemPtr> Hacking::lootRows(InventoryMenu& menu, const HackFeatures& features) const {
    std::vector<ItemPtr> rows;
    for (const FeaturePtr& f : features) {
        ItemPtr row = f ? menu.CreateItemByType(f) : nullptr;
        // An ItemUnknown is replaced by a row labelled for players, and null results are dropped,
        // so there can be fewer rows than features.
        if (row && dynamic_cast<ItemUnknown*>(row.get()))
            row = std::make_shared<HackLootRow>(f, LootLabel(*f, pDataStorage->featureTypes));
        if (row)
            rows.push_back(std::move(row));
    }
    return rows;
}

void Hacking::drawMoreHints() {
    // The row height is taken from the hidden template, so the count holds only while the rows are
    // as high as it is. An empty text hides the hint.
    const auto hint = [](Text& text, const InventoryMenu* menu, const ScrollView& view,
                         const Button& tmpl) {
        const std::string more =
            menu ? MoreRowsHint(menu->items.size(), std::abs(tmpl.rect().height),
                                view.viewportHeight(), view.scrollOffset())
                 : std::string();
        text.setText(more);
        text.setVisible(!more.empty());
    };
    hint(tgtMore, tgtMenu.get(), tgtList, tgtTemplate);
    hint(cpyMore, cpyMenu.get(), cpyList, cpyTemplate);
}

void Hacking::press(HackAction action) {
    switch (action) {
    case HackAction::None:
        break;
    case HackAction::Hack:
        StartHack();
        break;
    case HackAction::Return:
        SetPhase(HackPhase::SELECT_TARGET);
        break;
    case HackAction::Inspect:
        InspectTarget();
        break;
    case HackAction::Copy:
        DoCopy();
        break;
    }
}

// ---- the game ---------------------------------------------------------------------------------

int Hacking::CalculateDiff() {
    // The hacker's level is read anew for each game, but defensive_level must already belong to
    // this target or lock. Attack 3 against defence 2 gives 1, which puts 5 - 1 = 4 elements on
    // each ring.
    const CharacterPtr me = pDataStorage->character.get();
    attack_level = HackerLevel(me.get());
    return HackDifficulty(attack_level, defensive_level);
}

void Hacking::cleanPlanes() {
    for (HackingPlane* plane : HackingPlanes)
        plane->Clean();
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
        cleanPlanes();
        show(HackStage::ChoosingTarget);
        break;
    case HackPhase::PLAY_HACK:
    case HackPhase::LOCK_HACK: {
        // The level is checked before the screen is focused or locked, so a refusal has little to
        // undo: the nested SetPhase resets the phase and stops a game still running.
        const int diff = CalculateDiff();
        if (diff < 0) {
            pDataStorage->ShowMessage("У вас недостаточно навыка для взлома данного объекта");
            SetPhase(HackPhase::SELECT_TARGET);
            return;
        }
        show(HackStage::Playing);
        // The answer that starts a game may come while another screen is in view.
        pSwitcher->FocusOn(*this);
        pSwitcher->SetLocked(true, 0);
        for (HackingPlane* plane : HackingPlanes)
            plane->Generate(HackElementsPerRing(diff));
        for (HackPlaneRotatate* r : HackPlanesRotate)
            r->Rotate = true;
        hackCursor->ResetCursor();
        // The game runs from here until StopHack: it needs every frame and fixed step.
        bHacking = true;
        break;
    }
    case HackPhase::LOAD_DATA:
        if (bHacking)
            StopHack();
        cleanPlanes();
        // The earlier choice is dropped before show draws the lists; InspectTarget has filled
        // items just before.
        cpy.clear();
        show(HackStage::Taking);
        break;
    }
}

void Hacking::StartHack() {
    if (waiting_)
        return;
    const int sel = dTarget.selectedIndex();
    // Refuses a negative index, one past the list, and the prompt with key 0. The range checks
    // come first because they guard the element access.
    if (sel < 0 || static_cast<std::size_t>(sel) >= targets.size() ||
        targets[static_cast<std::size_t>(sel)].pk == 0) {
        pDataStorage->ShowMessage(
            "Выберте цель для взлома. Взламывать можно только тех, чей контакт у вас есть");
        return;
    }
    // The key is kept for the whole attempt, so InspectTarget and DoCopy act on this contact even
    // if the list of targets is rebuilt meanwhile.
    tgtNow = targets[static_cast<std::size_t>(sel)].pk;
    waiting_ = true;
    const Liveness::Token alive = liveness_.token();
    const std::uint64_t no = ++request_;
    pDataStorage->HackLoadLevel(tgtNow, [this, alive, no](const HackDesc& h) {
        if (!alive.alive() || no != request_)
            return;
        waiting_ = false;
        // The defence is stored before SetPhase, which works out the difficulty from it at once.
        defensive_level = h.defensive_hack_level;
        SetPhase(HackPhase::PLAY_HACK);
    });
}

void Hacking::StopHack() {
    // The game stops here; from now on it needs no frames of its own. What shows next is the
    // caller's stage.
    bHacking = false;
    for (HackPlaneRotatate* r : HackPlanesRotate)
        r->Rotate = false;
    // Releases the lock taken in SetPhase, so a running game has to end through here or the
    // switcher stays locked.
    pSwitcher->SetLocked(false, 0);
}

void Hacking::HackingFailed() {
    // Only the first outcome of a game counts.
    if (!bHacking)
        return;
    log::info("Hacking lost");
    // This clears bHacking, so a second outcome of the same game returns at the check above. The
    // elements stay on the rings until the next SetPhase cleans them.
    StopHack();
    show(HackStage::Lost);
}

void Hacking::HackingSucceed() {
    if (!bHacking)
        return;
    log::info("Hacking won");
    StopHack();
    // A lock has no data to inspect: its transition is requested and the flow returns to choosing
    // a target without waiting for the answer. The callback captures only the store, so it does
    // not depend on this screen.
    if (phase == HackPhase::LOCK_HACK) {
        DataStorage* ds = pDataStorage;
        ds->ApplyTransition("Lock-Hack-" + std::to_string(lockTarget),
                            [ds](const CharacterPtr&) { ds->ReportDone("Замок взломан"); });
        SetPhase(HackPhase::SELECT_TARGET);
        return;
    }
    show(HackStage::Won);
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
    const TransitionPtr* t = pDataStorage->transitions.find("Lock-Hack-" + std::to_string(id));
    // A transition that is not found is passed on as null and counts as defence 0.
    defensive_level = LockDefence(t ? t->get() : nullptr);
    // SetPhase also makes a pending answer about a contact stale, so it cannot replace the lock's
    // game.
    SetPhase(HackPhase::LOCK_HACK);
}

} // namespace fb
