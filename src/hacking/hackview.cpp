/*
 * Turns stored records and the current stage into plain values that the hacking screen draws or
 * sends. MakeHackView describes the whole screen, while the other functions supply its targets,
 * difficulty, row labels, scroll hint and copy request. They keep no state between calls, and a
 * missing character or transition yields an empty list or 0.
 */
#include "hacking/hackview.hpp"

#include "common/numbers.hpp"
#include "data/type_titles.hpp"

#include <algorithm>
#include <cmath>

namespace fb {

HackView MakeHackView(HackStage stage, const HackFeatures& takeable, const HackFeatures& chosen) {
    // Everything starts hidden, so each case names only what its stage shows.
    HackView v;
    v.stage = stage;
    switch (stage) {
    case HackStage::ChoosingTarget:
        v.action = HackAction::Hack;
        v.actionLabel = "Взломать";
        v.targetsShown = true;
        break;
    case HackStage::Playing:
        v.cursorShown = true;
        v.giveUpShown = true;
        break;
    case HackStage::Lost:
        // The cursor stays where the game ended until the player goes back.
        v.action = HackAction::Return;
        v.actionLabel = "Вернуться";
        v.cursorShown = true;
        v.result = "!!!ПРОВАЛ!!!";
        break;
    case HackStage::Won:
        v.action = HackAction::Inspect;
        v.actionLabel = "Продолжить";
        v.cursorShown = true;
        v.result = "!!!Успешно!!!";
        v.resultWon = true;
        break;
    case HackStage::Taking:
        v.action = HackAction::Copy;
        v.actionLabel = "Скопировать";
        v.listsShown = true;
        v.takeable = takeable;
        v.chosen = chosen;
        break;
    }
    return v;
}

std::vector<std::int32_t> HackTargetKeys(const CharacterDesc* ch, const _FeatureType& types) {
    std::vector<std::int32_t> out;
    const auto contact = types.TryByName("Contact");
    // Until the contact type is known the list is empty, which is why the screen asks again when
    // the feature types change. Repeated keys are kept.
    if (!ch || !ch->features || !contact)
        return out;
    for (const auto& f : *ch->features) {
        if (!f || f->type != contact->pk || !f->value)
            continue;
        if (const auto id = ParseWhole32(*f->value))
            out.push_back(*id);
    }
    return out;
}

std::int32_t HackerLevel(const CharacterDesc* me) {
    return me ? me->GetNumericFeature("Hacker") : 0;
}

int HackDifficulty(std::int32_t attack, std::int32_t defence) {
    // The subtraction is done in 64 bits because two far-apart 32-bit levels could overflow.
    // Attack 7 against defence 2 leads by 5 and gives 2; 3 against 5 gives -1.
    const std::int64_t d = static_cast<std::int64_t>(attack) - static_cast<std::int64_t>(defence);
    if (d < 0)
        return -1;
    return d >= 2 ? 2 : static_cast<int>(d);
}

std::int32_t LockDefence(const TransitionDesc* hackTransition) {
    if (!hackTransition || !hackTransition->title)
        return 0;
    return ParseWhole32(*hackTransition->title).value_or(0);
}

std::string LootLabel(const FetureDesc& f, const _FeatureType& types) {
    const auto type = f.type > 0 ? types.TryByPK(f.type) : nullptr;
    std::string label = FeatureTypeTitle(type ? type->name.value_or("") : f.name.value_or(""));
    if (type && type->integer)
        label += " " + f.value.value_or("");
    return label;
}

std::string MoreRowsHint(std::size_t rows, double rowHeight, double viewport, double offset) {
    if (rowHeight <= 0 || viewport <= 0)
        return {};
    // Rows whose lower edge lies below the visible part's (a pixel's rounding is no row).
    const double shownTo = std::max(0.0, offset) + viewport + 1;
    // Ten rows of 40 in a view of 200 at offset 0 give 201 / 40, so 5 are fully shown and 5 lie
    // below. At offset 200 it is 401 / 40, so all 10 are shown and the hint is empty.
    const double fullyShown = std::floor(shownTo / rowHeight);
    // Comparing first keeps the unsigned subtraction from wrapping when the view reaches past the
    // last row.
    const auto below =
        fullyShown >= static_cast<double>(rows) ? 0 : rows - static_cast<std::size_t>(fullyShown);
    return below == 0 ? std::string() : "ещё " + std::to_string(below) + " ▼";
}

std::vector<DealOperationDesc> CopyOperations(const HackFeatures& chosen, std::int32_t buyer,
                                              const _FeatureType& types) {
    std::vector<DealOperationDesc> ops;
    for (const auto& f : chosen) {
        if (!f)
            continue;
        DealOperationDesc op;
        op.buyer = buyer;
        const auto type = f->type > 0 ? types.TryByPK(f->type) : nullptr;
        // An amount is named by its type's key and carries the number; anything else is named by
        // the feature's own key and its resource. A feature of unknown type falls to the second
        // branch as a Trade.
        if (type && type->integer) {
            op.operation = "Trade";
            op.amount = f->value ? ParseWhole32(*f->value).value_or(0) : 0;
            op.feature = f->type;
        } else {
            op.operation = type && type->replicable ? "Copy" : "Trade";
            op.resource = f->resource;
            op.feature = f->pk;
        }
        ops.push_back(op);
    }
    return ops;
}

} // namespace fb
