#pragma once

// The character screen: login by player number (typed or scanned) and PIN, then the character
// sheet, the player's civil name and the race choice of a new character.

#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fb {

class Scanner;
class Switcher;

using CharElemCustomFunc = std::function<OptText(const CharacterDesc&)>;

struct CharElemAction {
    std::string label;
    std::string transition;
};

// One row of the sheet.
struct CharElem {
    std::string label;
    std::string feature;
    CharElemCustomFunc custom;
    std::vector<CharElemAction> actions;

    OptText GetValue(const CharacterDesc& desc) const;
};

// One race choice of the drop-down.
struct RaceElem {
    int id = 0;
    std::string Name;
    std::string Transition;
    // Second part of Transition split at "-": the value of the character's "Race" feature.
    std::string TName;

    void SetTransition(const std::string& key);
};

class Charmenu : public SceneObject {
public:
    Charmenu(Scene& scene, const std::string& qmlSource);

    void Start() override;
    bool WantsFrames() const override { return false; }

    void UpdateCharProp(const CharacterPtr& desc);
    void OnReqestCert();
    void OnplayerIDLoaded(int n);
    void UpdateRaceTransition(const TransitionDesc& trans);
    void UpdateRaceDropdown();
    void UpdateRaceSelection(const CharacterDesc& c);
    void SetRace(int index);

    Button bIDScan;
    InputField tIDText;
    InputField tPinInput;
    Button bLoadCert;
    InputField tPlayerName;
    InputField tCharPropTemplate;
    Button bReset;
    Dropdown dRace;
    // The hacking screen, for the lock actions.
    SceneObject* hacking = nullptr;
    Switcher* pSwitcher = nullptr;
    DataStorage* pDataStorage = nullptr;
    Scanner* pScanner = nullptr;

    std::vector<CharElem> charElems;
    std::map<std::string, InputField> charProps;
    // Race choices by TName, in the order they were first stored.
    std::vector<RaceElem> raceElems;

    std::set<std::string> ScanInFlight;
    std::vector<std::string> ScanReady;

private:
    void scanLogin();
    RaceElem* raceByTName(const std::string& tname);

    SubscriptionSet subs_;
};

} // namespace fb
