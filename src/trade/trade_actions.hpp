#pragma once

// What the trade offers for a scanned code: a new deal with the player on it. Registered while
// the app is assembled; the trade screen is asked for only when the action runs.

#include "character/code_actions.hpp"
#include "data/feature_types.hpp"

#include <functional>

namespace fb {

class Trade;

// Nothing is offered when the trade is switched off.
void RegisterTradeActions(CodeActions& codes, const _Configuration& configuration,
                          std::function<Trade*()> screen);

} // namespace fb
