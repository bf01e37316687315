/*
 * Keeps one record per deal and turns price edits into changes that the caller must send. After
 * edit returns an add, the caller reports its outcome through added or addFailed; until then
 * further edits of that deal are only stored. A key learned from an answer redirects later edits
 * to the same operation, until published finds that key in a copy of the deal.
 */
#include "trade/credits_edits.hpp"

#include <utility>

namespace fb {

namespace {

// Zero means no offer, so it becomes a removal, and op then keeps its previous amount.
CreditsChange changeOf(const DealOperationDesc& op, std::int32_t amount) {
    CreditsChange c;
    c.op = op;
    if (amount != 0) {
        c.kind = CreditsChange::Kind::Update;
        c.op.amount = amount;
    } else {
        c.kind = CreditsChange::Kind::Remove;
    }
    return c;
}

} // namespace

std::optional<CreditsChange> CreditsEdits::edit(const DealDesc& shown, std::int32_t me,
                                                std::int32_t creditsKey, std::int32_t amount) {
    Pending& p = deals_[shown.pk];
    // Only the newest value is kept: typing 60 and then 70 leaves 70 waiting.
    if (p.adding) {
        p.waiting = amount;
        return std::nullopt;
    }
    CreditsChange change = MyCreditsChange(shown, me, creditsKey, amount);
    // The copy on show may be older than our own add.
    if (change.kind == CreditsChange::Kind::Add && p.known)
        change = changeOf(*p.known, amount);
    switch (change.kind) {
    case CreditsChange::Kind::Add:
        p.adding = true;
        p.sent = change.op;
        break;
    case CreditsChange::Kind::Update:
        if (p.known)
            p.known->amount = amount;
        break;
    case CreditsChange::Kind::Remove:
        p.known.reset();
        break;
    }
    return change;
}

std::optional<CreditsChange> CreditsEdits::added(std::int32_t deal,
                                                 const DealOperationDesc& answer) {
    auto it = deals_.find(deal);
    if (it == deals_.end())
        return std::nullopt;
    Pending& p = it->second;
    if (!p.adding) {
        // A repeat the player asked for after a failure: nothing waits on it, but its key
        // still spares the next edit a second operation.
        if (answer.pk != 0 && answer.deal == deal && answer.buyer == p.sent.buyer &&
            answer.feature == p.sent.feature && answer.resource == 0)
            p.known = answer;
        return std::nullopt;
    }
    p.adding = false;
    // Taken and cleared together, so a later answer cannot send the same value again.
    const std::optional<std::int32_t> waiting = std::exchange(p.waiting, std::nullopt);
    if (answer.pk == 0)
        return std::nullopt;
    DealOperationDesc made = p.sent;
    made.pk = answer.pk;
    p.known = made;
    if (!waiting || *waiting == made.amount)
        return std::nullopt;
    // With 50 sent and 80 waiting, this updates the new operation to 80; with 0 waiting, it
    // removes it and the key is forgotten.
    CreditsChange change = changeOf(made, *waiting);
    if (change.kind == CreditsChange::Kind::Remove)
        p.known.reset();
    else
        p.known->amount = *waiting;
    return change;
}

void CreditsEdits::addFailed(std::int32_t deal) {
    auto it = deals_.find(deal);
    if (it == deals_.end())
        return;
    // The sent operation stays, so that added can still match the answer to a repeated request
    // against it.
    it->second.adding = false;
    it->second.waiting.reset();
}

void CreditsEdits::published(const DealDesc& d) {
    auto it = deals_.find(d.pk);
    if (it == deals_.end() || !it->second.known || !d.operations)
        return;
    // A copy read before the add lacks the key and leaves known in place.
    for (const auto& op : *d.operations) {
        if (op.pk == it->second.known->pk) {
            it->second.known.reset();
            return;
        }
    }
}

bool CreditsEdits::adding(std::int32_t deal) const {
    auto it = deals_.find(deal);
    return it != deals_.end() && it->second.adding;
}

} // namespace fb
