#pragma once

// One entry of a counterparty or target list: the trade screen's counterparties and the
// hacking screen's targets both come from the character's contacts.

#include "common/subscription.hpp"

#include <cstdint>
#include <string>

namespace fb {

struct TradePeer {
    // Key of the counterparty's character; 0 in a list's placeholder entry.
    std::int32_t pk = 0;
    // Text shown in the drop-down; replaced each time the name cache reports.
    std::string name;
    // The entry's subscription to the name cache; empty for the placeholder.
    Subscription disp;
};

} // namespace fb
