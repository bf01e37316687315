#pragma once

// The user's credits edits of each deal while their requests are on the way. The server makes
// a credits operation only when asked to add one, and its key comes back with the answer; an
// edit made before that answer (a price corrected within the refresh) must change that
// operation, not add a second one. So while an add is in flight the latest edit waits, and
// once the key arrives it goes out as an update (or a removal) of that operation. The key is
// also kept until a published copy of the deal holds the operation, so an edit between the
// answer and the next re-read changes it too. Plain data, no widgets.

#include "data/records.hpp"
#include "trade/trade_view.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace fb {

class CreditsEdits {
public:
    // What typing `amount` in the price field of the deal on show sends now; none while an add
    // of this deal's credits is in flight (the edit waits for its key).
    std::optional<CreditsChange> edit(const DealDesc& shown, std::int32_t me,
                                      std::int32_t creditsKey, std::int32_t amount);
    // The add of that deal's credits was answered with the operation as the server made it
    // (its pk 0: the answer did not say). The waiting edit, if any, as a change of that
    // operation.
    std::optional<CreditsChange> added(std::int32_t deal, const DealOperationDesc& answer);
    // The add got no good answer: the waiting edit is dropped, and the field shows the server's
    // credits again at the next re-read.
    void addFailed(std::int32_t deal);
    // A copy of the deal was published: a key it holds needs no keeping any more.
    void published(const DealDesc& d);

    bool adding(std::int32_t deal) const;

private:
    struct Pending {
        bool adding = false;
        DealOperationDesc sent;                 // the add in flight
        std::optional<std::int32_t> waiting;    // the latest edit made meanwhile
        std::optional<DealOperationDesc> known; // made by our add, not yet in a published copy
    };
    std::map<std::int32_t, Pending> deals_;
};

} // namespace fb
