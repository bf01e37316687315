/*
 * Runs the player's login by number and PIN, shows the character's values as read-only rows, and
 * offers the choice of a race. Start looks up the controls and subscribes to the data store; from
 * then on changes in the store fill the fields, rows and race list, while taps go back to the
 * store as a login request, a transition or a reset. A scanned number takes the same path as a
 * stored one: it is put into the store, whose subscription writes it into the field. The race list
 * is kept in step with the dropdown by giving every entry its option's index.
 */
#include "character/charmenu.hpp"

#include "character/scanner.hpp"
#include "common/numbers.hpp"
#include "common/tr.hpp"
#include "shell/switcher.hpp"

#include <exception>

namespace fb {

namespace {

// The dash belongs to the prefix: a key that passes this test always has the separator
// SetTransition looks for.
const char* const kRacePrefix = "SelectRace-";

// rfind from position 0 can match at the start alone, so a long key is not searched through.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// A custom getter wins over the feature name; the name row needs it because it reads a field of
// the character and not a feature.
OptText CharElem::GetValue(const CharacterDesc& desc) const {
    if (custom)
        return custom(desc);
    return desc.GetFeature(feature);
}

// TName is the part between the first and second dash, or up to the end when there is no second:
// "SelectRace-NOTSELECTED" gives "NOTSELECTED", "SelectRace-A-2" gives "A". A key without a dash
// leaves it empty.
void RaceElem::SetTransition(const std::string& key) {
    Transition = key;
    const auto first = key.find('-');
    if (first == std::string::npos) {
        TName.clear();
        return;
    }
    const auto second = key.find('-', first + 1);
    TName =
        key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

Charmenu::Charmenu(Scene& scene, const std::string& qmlSource)
    : SceneObject(scene, "CharMenu", qmlSource) {}

void Charmenu::Start() {
    pSwitcher = &Switcher::GetInstance();
    pDataStorage = &DataStorage::GetInstance();
    bIDScan = find<Button>("bIDScan");
    tIDText = find<InputField>("tIDText");
    tPinInput = find<InputField>("tPinInput");
    bLoadCert = find<Button>("bLoadCert");
    tPlayerName = find<InputField>("tPlayerName");
    tCharPropTemplate = find<InputField>("tCharPropTemplate");
    bReset = find<Button>("bReset");
    dRace = find<Dropdown>("dRace");
    tIDText.setNumericKeypad(false);
    tPinInput.setNumericKeypad(true);

    // Labels double as the keys of charProps, so two elements with the same label would share one
    // row.
    charElems.clear();
    CharElem name;
    name.label = trc("CharMenu", "Имя");
    name.custom = [](const CharacterDesc& c) { return c.name; };
    charElems.push_back(std::move(name));
    CharElem php;
    php.label = trc("CharMenu", "Физческие HP");
    php.feature = "php";
    charElems.push_back(std::move(php));
    CharElem mhp;
    mhp.label = trc("CharMenu", "Ментальные HP");
    mhp.feature = "mhp";
    charElems.push_back(std::move(mhp));

    DataStorage* ds = pDataStorage;
    subs_ += ds->playerID.subscribeNonZero([this](const std::int32_t& id) {
        tIDText.setText(std::to_string(id));
        if (pDataStorage->IsUserAuthReady()) {
            // Logged in: a scan for the number is not wanted any more.
            cancelScanLogin();
            tIDText.setReadOnly(true);
            tIDText.setInteractable(false);
            bIDScan.hide();
            tPinInput.hide();
            bLoadCert.hide();
        }
    });
    // The server ended the saved login: the same player logs in again with the PIN.
    subs_ += ds->loginExpired.subscribeTrue([this](bool) {
        tPinInput.setText("");
        tPinInput.show();
        bLoadCert.show();
    });
    subs_ += ds->player.subscribePresent(
        [this](const PlayerPtr& p) { tPlayerName.setText(p->real_name.value_or("")); });
    subs_ += ds->character.subscribe([this](const CharacterPtr& c) { UpdateCharProp(c); });

    subs_ += bIDScan.onClick([this] { scanLogin(); });
    // The reset forgets the login and ends the app: never on a single stray tap.
    subs_ += bReset.onClick([ds] {
        auto ask =
            std::make_shared<ShowMessage>(trc("CharMenu", "Сбросить вход и закрыть приложение?"),
                                          trc("CharMenu", "Да"), [ds] { ds->Reset(); });
        ask->AddAction(trc("CharMenu", "Нет"), {});
        ds->msgAction.forceSet(ask);
    });
    // One login at a time: the button waits for the answer to the one on its way.
    subs_ += ds->loginInFlight.subscribe([this](bool busy) { bLoadCert.setInteractable(!busy); });
    subs_ += bLoadCert.onClick([this] { OnReqestCert(); });

    startRaces();
    tCharPropTemplate.hide();
}

void Charmenu::startRaces() {
    DataStorage* ds = pDataStorage;
    raceElems.clear();
    RaceElem none;
    // This entry must stay first: index 0 means "no race" in SetRace and UpdateRaceSelection.
    none.Name = trc("CharMenu", "Не выбран");
    none.SetTransition("SelectRace-NOTSELECTED");
    none.id = 0;
    raceElems.push_back(std::move(none));

    // Race choices arrive with the transitions list; the ones already held count as well.
    auto race = [this](const std::string&, const TransitionPtr& t) {
        if (t)
            UpdateRaceTransition(*t);
    };
    subs_ += ds->transitions.subscribeAdded(race);
    subs_ += ds->transitions.subscribeReplaced(race);
    for (const auto& key : ds->transitions.keys()) {
        if (!startsWith(key, kRacePrefix))
            continue;
        if (const TransitionPtr* t = ds->transitions.find(key); t && *t)
            UpdateRaceTransition(**t);
    }
    // Connected after the held transitions are in, so filling the list above cannot reach SetRace.
    subs_ += dRace.onValueChanged([this](int index) { SetRace(index); });
}

void Charmenu::UpdateCharProp(const CharacterPtr& desc) {
    if (!desc)
        return;
    for (const CharElem& e : charElems) {
        const OptText value = e.GetValue(*desc);
        // A value the character lacks makes no row, and a row made earlier keeps its text.
        if (!value)
            continue;
        auto it = charProps.find(e.label);
        if (it == charProps.end()) {
            // Rows stack downwards in the order they first get a value. With a template 50 high
            // the third row has n = 2 and sits 2 * (50 + 10) = 120 below the template.
            const double n = static_cast<double>(charProps.size());
            const Vec2 at = tCharPropTemplate.anchoredPosition();
            auto row = tCharPropTemplate.cloneUnder<InputField>(canvas());
            row.setName(e.label);
            row.setAnchoredPosition(Vec2{at.x, at.y - (tCharPropTemplate.height() + 10) * n});
            row.child<Text>("Label").setText(e.label);
            row.setReadOnly(true);
            // The clone is shown explicitly because Start hides the template it is copied from.
            row.show();
            it = charProps.emplace(e.label, row).first;
        }
        it->second.setText(*value);
    }
}

// Asks for an existing instance first, so that giving up a scan does not make a scanner. The 'p'
// must match the one scanLogin passes.
void Charmenu::cancelScanLogin() {
    if (Scanner::hasInstance())
        Scanner::getInstance().CancelRequest('p');
}

void Charmenu::scanLogin() {
    try {
        // The request is placed before the view moves; if it throws, the player stays on this
        // screen and sees the message.
        Scanner::getInstance().RequestQR('p', [this](int n) { OnplayerIDLoaded(n); });
        pSwitcher->FocusOn("Scanner");
    } catch (const std::exception& e) {
        pDataStorage->ShowMessage(e.what());
    }
}

void Charmenu::OnplayerIDLoaded(int n) {
    pSwitcher->FocusOn(*this);
    bIDScan.hide();
    pDataStorage->playerID.forceSet(n);
}

// Each failed check shows its message and returns, so a scan in progress is given up only once
// both number and PIN can be sent.
void Charmenu::OnReqestCert() {
    const std::string id = tIDText.text();
    if (id.empty()) {
        pDataStorage->ShowMessage(trc("CharMenu", "Введите номер игрока или отксанируйте QR код"));
        return;
    }
    const auto parsed = ParseWhole32(id);
    if (!parsed) {
        pDataStorage->ShowMessage(trc("CharMenu", "Неправильный нормер игрока "));
        return;
    }
    const std::int32_t number = *parsed;
    const std::string pin = tPinInput.text();
    if (pin.empty()) {
        pDataStorage->ShowMessage(trc("CharMenu", "Введите pin"));
        return;
    }
    // The number was typed: a scan still waiting for one is given up.
    cancelScanLogin();
    pDataStorage->RequestCookie(number, pin);
}

// The pointer goes into raceElems and is good only until that vector next grows.
RaceElem* Charmenu::raceByTName(const std::string& tname) {
    for (auto& e : raceElems) {
        if (e.TName == tname)
            return &e;
    }
    return nullptr;
}

// Receives every transition, not just races, hence the prefix test. A known key gets its new
// title; a new key whose TName is already listed replaces that entry in place, so "SelectRace-A-2"
// takes the position of "SelectRace-A-1"; anything else is appended.
void Charmenu::UpdateRaceTransition(const TransitionDesc& trans) {
    const std::string key = trans.key.value_or("");
    if (!startsWith(key, kRacePrefix))
        return;
    const std::string title = trans.title.value_or("");
    bool known = false;
    for (auto& e : raceElems) {
        if (e.Transition == key) {
            e.Name = title;
            known = true;
        }
    }
    if (!known) {
        RaceElem e;
        e.Name = title;
        e.SetTransition(key);
        if (RaceElem* same = raceByTName(e.TName))
            *same = std::move(e);
        else
            raceElems.push_back(std::move(e));
    }
    UpdateRaceDropdown();
}

void Charmenu::UpdateRaceDropdown() {
    dRace.clearOptions();
    int count = 0;
    for (auto& e : raceElems) {
        // Numbered afresh on each rebuild so that id equals the option's index, which
        // UpdateRaceSelection and SetRace both rely on.
        e.id = count++;
        dRace.addOption(e.Name);
    }
    if (const CharacterPtr& c = pDataStorage->character.get())
        UpdateRaceSelection(*c);
}

// For the list NOTSELECTED, A, B a character with race "B" selects index 2 and locks the dropdown.
// A missing or unlisted race falls back to index 0, which leaves it open.
void Charmenu::UpdateRaceSelection(const CharacterDesc& c) {
    int index = 0;
    if (const OptText race = c.GetFeature("Race")) {
        if (const RaceElem* e = raceByTName(*race))
            index = e->id;
    }
    dRace.setSelectedIndex(index);
    dRace.setInteractable(index == 0);
}

void Charmenu::SetRace(int index) {
    if (index == 0)
        return;
    const CharacterPtr& c = pDataStorage->character.get();
    if (!c)
        return;
    const OptText race = c->GetFeature("Race");
    // Only a character whose race is still "NOTSELECTED" may send a choice, so a selection made
    // for a character that already has a race applies no transition.
    if (!race || *race != "NOTSELECTED")
        return;
    for (const auto& e : raceElems) {
        if (e.id == index) {
            pDataStorage->ApplyTransition(e.Transition);
            return;
        }
    }
}

} // namespace fb
