/*
 * Drives the skills screen as a set of modes, one of which is current and supplies the header
 * text, the item list and the reaction to a tap. A character record from the data store picks the
 * mode through OnCharacterChange; ChangeMode then ends the old mode, enters the new one and hands
 * its list to the menu. A tap either moves to another mode or goes to Purchase, whose effect comes
 * back as a new character record. Changed transitions rebuild the list when the current mode
 * claims their key. The level list also subscribes to the details of its rows and relabels them as
 * answers arrive.
 */
#include "skills/skills.hpp"

#include "common/numbers.hpp"
#include "common/tr.hpp"
#include "common/transition_key.hpp"

#include "shell/switcher.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace fb {

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

bool startsWith(const std::string& s, const std::string& prefix) {
    // compare clips the range to the length of s, so a string shorter than the prefix compares
    // unequal instead of throwing.
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The title the store holds for the transition `key`; empty when there is none.
std::string titleOf(const std::string& key) {
    const auto* t = DataStorage::GetInstance().transitions.find(key);
    // Two different misses: the key is not in the store, or it is there with a null entry.
    if (!t || !*t)
        return {};
    return (*t)->title.value_or("");
}

// Whether a parsed skill key belongs to one of the character's classes of its kind.
bool isOwnClass(const Skills& s, const SkillTransitionName& n) {
    return contains(n.Cross ? s.myCrossClasses : s.myClasses, n.Class);
}

} // namespace

SkillMode::~SkillMode() = default;

// ---- items ------------------------------------------------------------------------------------

void ItemClass::Label() {
    const auto parts = SplitTransitionKey(Name());
    if (btn && btn->valid()) {
        bool enabled = true;
        const CharacterPtr ch = DataStorage::GetInstance().character.get();
        // A cross class the character already holds stays listed but cannot be tapped: for a key
        // split into SelectCrossClass and Mage, the button goes dead once CrossClass contains
        // Mage. With no character loaded the button stays enabled.
        if (ch && parts.size() == 2 && parts[0] == "SelectCrossClass")
            enabled = !contains(ch->GetMultiFeature("CrossClass"), parts[1]);
        btn->setInteractable(enabled);
    }
    std::string text = trans ? trans->title.value_or("") : std::string();
    if (text.empty())
        text = (parts.size() == 2 || parts.size() == 3) ? parts[1] : parts[0];
    SetLabelText(text);
}

void ItemSkill::Label() {
    const std::string title = titleOf(Key);
    // Titles carry the skill before the first dash and the level after it, so "Alchemy-Novice"
    // gives "Alchemy" here and "Novice" in ItemLevel. Without a dash the item's own name is shown.
    const auto dash = title.find('-');
    SetLabelText(dash != std::string::npos ? title.substr(0, dash) : Name());
}

void ItemAddCrossClass::Label() {
    SetLabelText(trc("Skills", "+ Добавить непрофильный класс(нажать после обучения)"));
}

void ItemLevel::Label() {
    const std::string title = titleOf(Key);
    std::string text;
    if (const auto dash = title.find('-'); dash != std::string::npos) {
        // The level is the text between the first and second dash: in "Alchemy-Novice-x" the
        // dashes are at 7 and 14, so 6 characters are taken from position 8. With one dash the
        // rest of the title is used.
        const auto next = title.find('-', dash + 1);
        text =
            title.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
    } else {
        text = sName.Name;
    }
    if (Exp > 0)
        text += "(" + std::to_string(Exp) + ")";
    if (!Avalible) {
        for (const auto& r : UnavaResons)
            text += " " + r;
    }
    // Label can run from within ModeLevelSelect::GetList, before the list has been handed to the
    // menu, so the button is checked first.
    if (btn && btn->valid()) {
        btn->setInteractable(Avalible);
        btn->setCaption(text);
    }
}

// Orders levels ascending. An item that is not a level compares equal to everything, which gives a
// usable sort order only for lists made of levels alone, as the level list is.
int ItemsComparer(const ItemPtr& a, const ItemPtr& b) {
    const auto* la = dynamic_cast<const ItemLevel*>(a.get());
    const auto* lb = dynamic_cast<const ItemLevel*>(b.get());
    if (!la || !lb)
        return 0;
    return la->Level() < lb->Level() ? -1 : (la->Level() > lb->Level() ? 1 : 0);
}

// ---- class choice (modes 0 and 3) -------------------------------------------------------------

std::vector<ItemPtr> ModeClassSelect::GetList() {
    std::vector<ItemPtr> out;
    const auto& transitions = skills.pDataStorage->transitions;
    // The filter is the mode's own isMyTransition, so the cross-class mode gets its list from this
    // same loop with a different key prefix.
    for (const auto& key : transitions.keys()) {
        if (!isMyTransition(key))
            continue;
        const auto* t = transitions.find(key);
        out.push_back(std::make_shared<ItemClass>(key, t ? *t : nullptr));
    }
    return out;
}

void ModeClassSelect::OnEnter() {
    skills.message.setText(trc("Skills", "Выбирте ваш класс"));
}

void ModeClassSelect::Pick(const ItemPtr& item) {
    if (!item)
        return;
    // The new character record that follows moves the screen on by itself.
    skills.Purchase(item->Name());
}

bool ModeClassSelect::isMyTransition(const std::string& name) {
    return startsWith(name, "SelectClass-");
}

void ModeCrossClassSelect::OnEnter() {
    skills.message.setText(trc("Skills", "Выбирте дополнительный ваш класс"));
}

bool ModeCrossClassSelect::isMyTransition(const std::string& name) {
    return startsWith(name, "SelectCrossClass-");
}

// ---- skill list (mode 1) ----------------------------------------------------------------------

bool ModeSkillsSelect::isMyTransition(const std::string& name) {
    const auto n = SkillTransitionName::GetParsed(name);
    return n && isOwnClass(skills, *n);
}

std::vector<ItemPtr> ModeSkillsSelect::GetList() {
    // One row stands for all levels of a skill: the first key met for a skill makes the row and
    // lends it its title, and later keys with the same skill are skipped. The set is cleared
    // because the list is rebuilt from scratch.
    SkillsNames.clear();
    std::vector<ItemPtr> out;
    for (const auto& key : skills.pDataStorage->transitions.keys()) {
        if (!isMyTransition(key))
            continue;
        auto n = SkillTransitionName::GetParsed(key);
        if (!n || SkillsNames.count(n->Skill))
            continue;
        // The skill name has to be recorded before the parsed key is moved into the item on the
        // next line.
        SkillsNames.insert(n->Skill);
        out.push_back(std::make_shared<ItemSkill>(std::move(*n), key));
    }
    // Added even when no skill was found, so the way to a further class stays open.
    out.push_back(std::make_shared<ItemAddCrossClass>());
    return out;
}

void ModeSkillsSelect::OnEnter() {
    skills.message.setText(skills.ExperienceHeader(
        trc("Skills",
            "Доступные навыки (свободного опыта %1\nВ этом цикле можно плучить ещё %2 опыта)")));
}

void ModeSkillsSelect::Pick(const ItemPtr& item) {
    if (dynamic_cast<ItemSkill*>(item.get())) {
        // Must be set before the mode change: ModeLevelSelect::OnEnter copies it, and the level
        // list is filtered by that copy.
        skills.SkillSelected = item->Name();
        skills.ChangeMode(Skills::MODE_LEVEL_SELECT);
    } else if (dynamic_cast<ItemAddCrossClass*>(item.get())) {
        skills.ChangeMode(Skills::MODE_CROSSCLASS_SELECT);
    }
}

// ---- level list (mode 2) ----------------------------------------------------------------------

ModeLevelSelect::ModeLevelSelect(Skills& owner)
    : SkillMode(owner), UVResons{{"Already", trc("Skills", "Взят")},
                                 {"Class", trc("Skills", "Нет соответвующего класса")},
                                 {"Exp", trc("Skills", "Недостаточно опыта")},
                                 {"Skill", trc("Skills", "Нет требуемых навыков")},
                                 {"Race", trc("Skills", "Недоступно для вашей расы")}} {}

void ModeLevelSelect::Init() {
    // Every server failure lands in msgText; the current value is not news.
    bool initial = true;
    failures_ = skills.pDataStorage->msgText.subscribe([this, initial](const OptText& t) mutable {
        if (std::exchange(initial, false) || !t)
            return;
        // The message does not say which request failed, so it is taken to concern the level
        // details only while the level list is showing.
        if (skills.ModeNowId == Skills::MODE_LEVEL_SELECT)
            DetailsFailed();
    });
}

bool ModeLevelSelect::isMyTransition(const std::string& name) {
    const auto n = SkillTransitionName::GetParsed(name);
    return n && isOwnClass(skills, *n) && n->Skill == mySkill;
}

std::vector<ItemPtr> ModeLevelSelect::GetList() {
    // The list is also rebuilt while it is on screen, so the subscriptions of the previous rows
    // are ended before new ones are made.
    disps.dispose();
    listed_.clear();
    std::vector<ItemPtr> out;
    DataStorage& ds = *skills.pDataStorage;
    for (const auto& key : ds.transitions.keys()) {
        if (!isMyTransition(key))
            continue;
        auto n = SkillTransitionName::GetParsed(key);
        if (!n)
            continue;
        auto item = std::make_shared<ItemLevel>(std::move(*n), key);
        out.push_back(item);
        listed_.push_back(item);
        // Read before subscribing, so that it tells whether an earlier request was already out
        // rather than one this call may start.
        const auto* held = ds.transitions.find(key);
        // A transition marked as requested gets no new request from this subscription.
        const bool waiting = held && *held && (*held)->OnLoading;
        // The subscription holds the row weakly, so it does not keep a row alive that the menu has
        // let go.
        std::weak_ptr<ItemLevel> weak = item;
        // Loaded details are handed over inside this call, before the handle exists.
        disps += ds.TransitionListSubscribe(key, [this, weak](const TransitionPtr& desc) {
            if (auto it = weak.lock())
                TranstionUpdated(*it, desc);
        });
        // A past failure is forgotten when the details are here or when this subscription asks
        // anew. If the key is still marked as requested, no new request goes out, so the row gets
        // its failure mark back instead of looking as if it were still loading.
        if (item->Loaded || !waiting)
            failed_.erase(key);
        else if (failed_.count(key))
            MarkNotLoaded(*item);
    }
    // Rows of equal level keep the order in which the store gave their keys.
    std::stable_sort(out.begin(), out.end(),
                     [](const ItemPtr& a, const ItemPtr& b) { return ItemsComparer(a, b) < 0; });
    return out;
}

void ModeLevelSelect::OnEnter() {
    // ChangeMode calls OnEnter before GetList, so the skill is in place when the keys are
    // filtered.
    mySkill = skills.SkillSelected;
    skills.message.setText(
        skills.ExperienceHeader(trc("Skills", "Выберете уровень навыка (свободного опыта "
                                              "%1\nВ этом цикле можно плучить ещё %2 опыта ")));
}

void ModeLevelSelect::OnEnd() {
    // The failed_ set is kept on purpose of the next visit: GetList consults it for keys still
    // marked as requested.
    disps.dispose();
    listed_.clear();
}

void ModeLevelSelect::Pick(const ItemPtr& item) {
    auto* level = dynamic_cast<ItemLevel*>(item.get());
    if (!level || !level->Avalible)
        return;
    DataStorage* ds = skills.pDataStorage;
    // Costs and conditions change with the purchase: the next level list fetches them anew.
    skills.Purchase(level->TransitionName(), [ds] { ds->TransitionDropCompanents(); });
}

// Works out cost, availability and reasons from the transition's components, then relabels the
// row. One failed condition makes the level unavailable; with no components it comes out
// available.
void ModeLevelSelect::TranstionUpdated(ItemLevel& item, const TransitionPtr& desc) {
    item.UnavaResons.clear();
    item.Loaded = true;
    failed_.erase(item.Key);
    bool available = true;
    bool taken = false;
    if (desc && desc->components) {
        for (const auto& c : *desc->components) {
            // Stands before the check of the condition, so the cost is shown whether or not the
            // player can afford it. A value that does not parse counts as 0, which Label leaves
            // out.
            if (c.title == "Exp" && c.feature_type_name == "Experience")
                item.Exp = ParseWhole32(c.feature_value.value_or("")).value_or(0);
            if (c.condition_passed)
                continue;
            available = false;
            const std::string title = c.title.value_or("");
            // A level already taken needs no other explanation: with failed conditions Exp,
            // Already, Class in that order, the Exp reason is wiped, Class is not added, and only
            // the Already text remains.
            if (title == "Already") {
                item.UnavaResons.clear();
                item.UnavaResons.push_back(UVResons.at("Already"));
                taken = true;
            } else if (!taken) {
                const auto r = UVResons.find(title);
                item.UnavaResons.push_back(
                    r != UVResons.end() ? r->second
                                        : trc("Skills", "Неизвестная причина %1").arg(title));
            }
        }
    }
    item.Avalible = available;
    item.Label();
}

// Marks the listed rows that still lack details. Loaded stays false, and an answer that arrives
// later replaces the mark through TranstionUpdated.
void ModeLevelSelect::DetailsFailed() {
    for (const auto& weak : listed_) {
        auto item = weak.lock();
        if (!item || item->Loaded)
            continue;
        failed_.insert(item->Key);
        MarkNotLoaded(*item);
    }
}

void ModeLevelSelect::MarkNotLoaded(ItemLevel& item) {
    item.Avalible = false;
    item.UnavaResons = {trc("Skills", NotLoadedReason)};
    item.Label();
}

// ---- simple list (mode 4) ---------------------------------------------------------------------

std::vector<ItemPtr> ModeSimple::GetList() {
    std::vector<ItemPtr> out;
    const CharacterPtr ch = skills.pDataStorage->character.get();
    if (!ch || !ch->features)
        return out;
    for (const auto& f : *ch->features) {
        // Only features named in skillsnames are shown, in the order the character record holds
        // them; entries that are null or have no name are passed over.
        if (f && f->name && contains(skillsnames, *f->name))
            out.push_back(std::make_shared<ItemSimple>(f));
    }
    return out;
}

void ModeSimple::OnEnter() {
    skills.message.setText(trc("Skills", "Имеющиеся навыки"));
}

// ---- the screen -------------------------------------------------------------------------------

Skills::Skills(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "Skills", qmlSource) {}

Skills::~Skills() {
    // These callbacks use the modes and the menu, so they have to end before either is destroyed.
    subs_.dispose();
    // The modes' subscriptions end before the list their items are shown in.
    modes.clear();
    menu.reset();
}

void Skills::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    // With the screen switched off, Start ends before any mode, menu or subscription exists.
    if (!pDataStorage->Configuration.bIsSkiils) {
        setActive(false);
        return;
    }
    MenuTempl = find<Button>("MenuTempl");
    message = find<fb::Text>("message");
    BackButton = find<Button>("BackButton");

    menu = std::make_unique<InventoryMenu>();
    menu->Init(MenuTempl);
    MenuTempl.hide();

    // The position in this vector is the mode number that ChangeMode indexes with, so the order
    // must match the MODE_ constants.
    modes.push_back(std::make_unique<ModeClassSelect>(*this));
    modes.push_back(std::make_unique<ModeSkillsSelect>(*this));
    modes.push_back(std::make_unique<ModeLevelSelect>(*this));
    modes.push_back(std::make_unique<ModeCrossClassSelect>(*this));
    modes.push_back(std::make_unique<ModeSimple>(*this));
    for (auto& m : modes)
        m->Init();
    BackButton.setInteractable(false);

    // Any answer to a purchase ends it: the reloaded character, or the error it produced.
    subs_ += pDataStorage->msgText.subscribePresent(
        [this](const OptText&) { purchaseInFlight_ = false; });
    // A subscription can deliver the current value at once, which leads straight into ChangeMode;
    // the modes, the menu and the buttons must therefore be ready by now.
    subs_ += pDataStorage->character.subscribe([this](const CharacterPtr& ch) {
        purchaseInFlight_ = false;
        OnCharacterChange(ch);
    });
    subs_ += pDataStorage->transitions.subscribeAdded(
        [this](const std::string& key, const TransitionPtr&) { UpdateItemsIfNeeded(key); });
    subs_ += pDataStorage->transitions.subscribeReplaced(
        [this](const std::string& key, const TransitionPtr&) { UpdateItemsIfNeeded(key); });
    subs_ += BackButton.onClick([this] { Back(); });
}

void Skills::OnCharacterChange(const CharacterPtr& ch) {
    if (!ch || !ch->isFeature("Inited"))
        return;
    if (pDataStorage->Configuration.bIsSimpleSkill) {
        // Taken before ChangeMode, which overwrites ModeNowId. On first entry ChangeMode fills the
        // list itself.
        const bool shown = ModeNowId == MODE_SIMPLE;
        ChangeMode(MODE_SIMPLE);
        // Re-entering keeps the list; the skills held change with every record.
        if (shown)
            menu->ItemsUpdated(ModeNow->GetList());
        return;
    }
    const auto classes = ch->GetMultiFeature("Class");
    if (contains(classes, "NOTSELECTED")) {
        ChangeMode(MODE_CLASS_SELECT);
        return;
    }
    // Both class lists are stored before the mode change because the skill list is filtered by
    // them. A new record also leads back to the skill list from the level list or the cross-class
    // choice.
    myClasses = classes;
    myCrossClasses = ch->GetMultiFeature("CrossClass");
    ChangeMode(MODE_SKILL_SELECT);
}

void Skills::ChangeMode(std::int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= modes.size())
        throw std::out_of_range("Skill mode " + std::to_string(n) + " does not exist");
    // Entering the current mode again refreshes only the header, for instance the experience after
    // a new record; the list and the tap handler stay.
    if (n == ModeNowId) {
        if (ModeNow)
            ModeNow->OnEnter();
        return;
    }
    if (ModeNow)
        ModeNow->OnEnd();
    ModeNow = modes[static_cast<std::size_t>(n)].get();
    ModeNowId = n;
    ModeNow->OnEnter();
    menu->ItemsUpdated(ModeNow->GetList());
    SkillMode* mode = ModeNow;
    // A new list lies where the finger just was: the second tap of a double tap would land on
    // whatever replaced the item picked by the first. Taps that soon after the change go nowhere.
    modeChangedAt_ = scene().clock().unscaledTime();
    menu->PickMode([this, mode](const ItemPtr& item) {
        // (With a little slack: frame times summed to the mark fall a hair short of it.)
        if (scene().clock().unscaledTime() - modeChangedAt_ < kTapSettleSeconds - 1e-6)
            return;
        mode->Pick(item);
    });
    // These are the two modes Back acts on, so the condition here and the one in Back must change
    // together.
    BackButton.setInteractable(n == MODE_LEVEL_SELECT || n == MODE_CROSSCLASS_SELECT);
}

void Skills::UpdateItemsIfNeeded(const std::string& name) {
    if (ModeNow && ModeNow->isMyTransition(name))
        menu->ItemsUpdated(ModeNow->GetList());
}

void Skills::Back() {
    if (ModeNowId == MODE_LEVEL_SELECT || ModeNowId == MODE_CROSSCLASS_SELECT)
        ChangeMode(MODE_SKILL_SELECT);
}

// Starts a purchase unless one is still unanswered; in that case it returns false and onDone is
// dropped without being called.
bool Skills::Purchase(const std::string& key, std::function<void()> onDone) {
    if (purchaseInFlight_)
        return false;
    purchaseInFlight_ = true;
    // The answer may come after the screen is gone, so the callback checks this token before it
    // touches any member.
    const Liveness::Token alive = liveness_.token();
    pDataStorage->ApplyTransition(key,
                                  [this, alive, onDone = std::move(onDone)](const CharacterPtr&) {
                                      if (!alive.alive())
                                          return;
                                      // Cleared before onDone runs, so onDone could itself start a
                                      // purchase.
                                      purchaseInFlight_ = false;
                                      if (onDone)
                                          onDone();
                                  });
    return true;
}

std::string Skills::ExperienceHeader(const Tr& text) const {
    // Without a character the header shows an empty experience and 0.
    const CharacterPtr ch = pDataStorage->character.get();
    const std::string exp = ch ? ch->GetFeature("Experience").value_or("") : std::string();
    const std::int32_t proto = ch ? ch->GetNumericFeature("ProtoExp") : 0;
    return text.arg(exp).arg(proto);
}

} // namespace fb
