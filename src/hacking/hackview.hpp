#pragma once

// What the hacking screen shows, as plain data made by plain functions from the store's records
// and the stage of the flow. The screen draws it through its widgets and forwards the taps;
// nothing here touches the scene, so the screen's rules can be tested without one.

#include "data/feature_types.hpp"
#include "data/records.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fb {

using HackFeatures = std::vector<std::shared_ptr<FetureDesc>>;

// Where the flow stands: choosing a target, a game running or ended, or choosing what to take.
// A won lock goes straight back to choosing a target.
enum class HackStage { ChoosingTarget, Playing, Lost, Won, Taking };

// What a press of the action button does.
enum class HackAction { None, Hack, Return, Inspect, Copy };

struct HackView {
    HackStage stage = HackStage::ChoosingTarget;
    // The action button; hidden (and its label left as it was) when the action is None.
    HackAction action = HackAction::None;
    std::string actionLabel;
    bool targetsShown = false; // the target drop-down
    bool listsShown = false;   // what the target holds and what is chosen to take
    bool cursorShown = false;
    bool giveUpShown = false;
    // The outcome line; hidden when empty. Green for a win, red for a loss.
    std::string result;
    bool resultWon = false;
    // While taking: the target's features not chosen, and the chosen ones, in order.
    HackFeatures takeable;
    HackFeatures chosen;
};

HackView MakeHackView(HackStage stage, const HackFeatures& takeable = {},
                      const HackFeatures& chosen = {});

// The characters one can try: the keys in the values of the character's features of the
// contact type, in order, skipping values that are not whole 32-bit numbers.
std::vector<std::int32_t> HackTargetKeys(const CharacterDesc* ch, const _FeatureType& types);

// The hacker's level: the feature "Hacker" as a whole number; 0 without one.
std::int32_t HackerLevel(const CharacterDesc* me);

// -1 when the defence is above the attack (no game); otherwise the lead, at most 2.
int HackDifficulty(std::int32_t attack, std::int32_t defence);

// Barrier elements on each ring for a difficulty of 0, 1 or 2: the more lead, the fewer.
inline int HackElementsPerRing(int difficulty) {
    return 5 - difficulty;
}

// A lock's defence: the title of its hack transition as a whole number; 0 without one.
std::int32_t LockDefence(const TransitionDesc* hackTransition);

// How a row of the target's data reads when the feature has no item kind of its own: its type
// by the name players read, and for an amount the amount ("Кредиты 300").
std::string LootLabel(const FetureDesc& f, const _FeatureType& types);

// The hint beside a list of `rows` rows, each `rowHeight` high, whose visible part is `viewport`
// high and scrolled down by `offset`: how many rows lie wholly or partly below it ("ещё 2 ▼"),
// empty when none does.
std::string MoreRowsHint(std::size_t rows, double rowHeight, double viewport, double offset);

// What a copy asks of the server for the chosen features: an amount of an integer type is
// taken whole, a replicable feature is copied, anything else is taken.
std::vector<DealOperationDesc> CopyOperations(const HackFeatures& chosen, std::int32_t buyer,
                                              const _FeatureType& types);

} // namespace fb
