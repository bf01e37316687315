#pragma once

// The character screen: login by player number (typed or scanned) and PIN, then the character
// sheet, the player's civil name and the race choice of a new character.

#include "character/code_actions.hpp"
#include "common/liveness.hpp"
#include "common/subscription.hpp"
#include "data/datastorage.hpp"
#include "platform/engine.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb {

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
    ~Charmenu() override;

    void Start() override;
    bool WantsFrames() const override { return false; }

    void UpdateCharProp(const CharacterPtr& desc);
    void OnReqestCert();
    void OnplayerIDLoaded(int n);
    void UpdateRaceTransition(const TransitionDesc& trans);
    void UpdateRaceDropdown();
    void UpdateRaceSelection(const CharacterDesc& c);
    void SetRace(int index);

    // What a scanned code offers in the game world, registered with the app's code actions;
    // each action asks screen() for the character screen when it runs.
    static void QRActions(CodeActions& codes, std::function<Charmenu*()> screen);
    void AddContact(int number);
    // Whether a player number from a p code is the logged-in player's own.
    bool IsOwnPlayer(int number) const;
    void Scan(int number, const std::string& type);
    static std::optional<NestedDesc> FindMaxInfo(const CharacterDesc& character, int number,
                                                 const std::string& type);
    void ShowArtifact(const std::optional<NestedDesc>& header);
    QRActionList GetLockActions(int number);
    // The returned subscription keeps the button in step; it is meant to live as long as it.
    [[nodiscard]] Subscription CheckLock(int number, const std::string& type, const Button& button);
    void Virtualize(int number);
    QRActionList CustomTransitions(int number);
    void CustomTrasitionCheck(const TransitionDesc& transition);
    void KillChar(int number);

    Button bIDScan;
    InputField tIDText;
    InputField tPinInput;
    Button bLoadCert;
    InputField tPlayerName;
    InputField tCharPropTemplate;
    Button bReset;
    Dropdown dRace;
    // Gets the hacking screen (the app makes it when first asked), for the lock actions: the
    // hack action is offered only while it is active, and starts a lock hack through
    // startLockHack.
    std::function<SceneObject*()> hacking;
    std::function<void(int)> startLockHack;
    Switcher* pSwitcher = nullptr;
    DataStorage* pDataStorage = nullptr;

    std::vector<CharElem> charElems;
    std::map<std::string, InputField> charProps;
    // Race choices by TName, in the order they were first stored.
    std::vector<RaceElem> raceElems;

    std::set<std::string> ScanInFlight;
    std::vector<std::string> ScanReady;

private:
    // The race drop-down: "Не выбран" and the race choices the transitions list offers.
    void startRaces();
    void scanLogin();
    // Gives up a scan for the player number still waiting; no scanner, no scan waiting.
    static void cancelScanLogin();
    RaceElem* raceByTName(const std::string& tname);

    // One artifact or patient scan: every matching key is collected before any reply counts,
    // and the scan decides once. A newer scan supersedes it; its late replies are ignored.
    struct ScanRun {
        int number = 0;
        std::string type;
        CharacterPtr character;
        std::set<std::string> inFlight;
        std::vector<std::string> ready;
        std::map<std::string, Subscription> subs;
        bool collecting = true;
        bool decided = false;
    };
    void scanReply(const std::shared_ptr<ScanRun>& run, const std::string& key,
                   const TransitionPtr& details);
    void scanDecide(const std::shared_ptr<ScanRun>& run);
    void nextContactAdd();
    void customTap(const std::string& key);

    std::shared_ptr<ScanRun> scan_;
    // Contact adds run one at a time, so two of them never fill each other's empty contact.
    std::deque<int> contactQueue_;
    bool contactBusy_ = false;
    // One pending check per tap of a custom action; the first delivery of the details decides.
    std::map<int, Subscription> customChecks_;
    int customTaps_ = 0;
    Liveness alive_;

    SubscriptionSet subs_;
};

} // namespace fb
