/*
 * Lets one character hack another in two calls. inspect lists the target's tradable features and
 * records an entry in open_ under the hacker's number; take spends that entry and moves the loot.
 * Both run checkAllowed, so a hacker who has lost the contact, skill or level in between is
 * refused at the second call. openMutex_ is held only around each access to open_, not while
 * features are read or moved. Broken rules throw ApiError, while a MoveRefused during the transfer
 * is rolled back and answered as success false.
 */
#include "server/hacks.hpp"

#include "common/numbers.hpp"
#include "server/feature_changes.hpp"
#include "server/transitions.hpp"

#include <algorithm>

#include <set>

namespace fb::server {

void Hacks::forget() {
    std::lock_guard lock(openMutex_);
    open_.clear();
}

void Hacks::checkAllowed(int caller, int target) {
    store_.requireCharacter(target);
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    bool contact = false;
    // A contact's value is free text. One that does not parse as a whole number gives no number,
    // so it matches no target.
    for (const auto& f : features_.of(caller))
        if (f.type == store_.world.contactType && ParseWhole32(f.value) == target)
            contact = true;
    if (!contact)
        throw ApiError(403, "Взламывать можно только тех, чей контакт у вас есть");
    if (!conditionPassed(store_.world.hackSkill, features_.of(caller)))
        throw ApiError(403, "У вас нет навыка взлома");
    // Equal levels are enough: level 3 passes against defence 3 and fails against 4.
    if (features_.amount(caller, store_.world.attackType) < defence(target))
        throw ApiError(403, "У вас недостаточно навыка для взлома данного объекта");
}

// The default applies only when there is no defence feature at all; one whose value is not a
// number counts as 0.
int Hacks::defence(int target) {
    for (const auto& f : features_.of(target))
        if (f.type == store_.world.defenceType)
            return ParseWhole32(f.value).value_or(0);
    return store_.world.hackDefenceDefault;
}

// Asks for neither contact nor skill: a caller may look up the defence of any other existing
// character.
json Hacks::level(int caller, int target) {
    store_.requireCharacter(target);
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    return {{"pk", target}, {"defensive_hack_level", defence(target)}};
}

Hacks::Inspection Hacks::inspect(int caller, int target) {
    checkAllowed(caller, target);
    // Subtracted in 64 bits, because the difference of two int values may not fit an int.
    const std::int64_t lead =
        std::int64_t{features_.amount(caller, store_.world.attackType)} - defence(target);
    // checkAllowed has passed, so the lead is at least 0 and at least one piece is allowed. Level
    // 5 against defence 3 gives 1 + 2 = 3 pieces. The cap of 1000 also keeps the cast within int.
    Inspection out{json::array(), static_cast<int>(std::min<std::int64_t>(1 + lead, 1000))};
    {
        std::lock_guard lock(openMutex_);
        open_[caller] = {target, out.pieces,
                         Clock::now() + std::chrono::seconds(store_.world.hackSeconds)};
    }
    for (const auto& f : features_.of(target))
        if (store_.type(f.type).tradable)
            out.loot.push_back(features_.toJson(f));
    return out;
}

std::vector<LootItem> Hacks::readLoot(const json& body, int caller) const {
    if (!body.is_array())
        throw ApiError(400, "Ожидался JSON-массив операций");
    std::vector<LootItem> loot;
    for (const auto& e : body) {
        requireObject(e);
        // A missing buyer counts as 0 and means the hacker.
        const int buyer = optInt(e, "buyer").value_or(0);
        if (buyer != 0 && buyer != caller)
            throw ApiError(400, "Получателем добычи может быть только взломщик");
        LootItem l;
        l.feature = optInt(e, "feature").value_or(0);
        l.resource = optInt(e, "resource").value_or(0);
        l.amount = optInt(e, "amount").value_or(0);
        const WorldFeatureType* t = store_.world.typeByPk(l.feature);
        // Without a resource, the number in "feature" is looked up as a type first: an integer
        // type makes the piece an amount, anything else makes it the key of one feature.
        l.item = l.resource != 0 || !(t && t->integer);
        if (!l.item && l.amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        loot.push_back(l);
    }
    return loot;
}

// Runs inside take's savepoint, which undoes the pieces already moved when a later one throws
// MoveRefused.
void Hacks::takeAll(int caller, int target, const std::vector<LootItem>& loot) {
    std::set<int> taken;
    for (const auto& l : loot) {
        if (!l.item) {
            if (!store_.type(l.feature).tradable)
                throw ApiError(
                    400,
                    Text("Признак %1 нельзя забрать").arg(quoted(store_.type(l.feature).name)));
            features_.moveAmount(target, caller, l.feature, l.amount);
            continue;
        }
        auto f = l.resource != 0 ? features_.byResource(target, l.resource)
                                 : features_.byPk(target, l.feature);
        if (!f)
            throw MoveRefused{"no such item"};
        const auto& t = store_.type(f->type);
        if (!t.tradable)
            throw ApiError(400, Text("Признак %1 нельзя забрать").arg(quoted(t.name)));
        if (!taken.insert(f->pk).second)
            throw ApiError(400, "Один предмет указан дважды");
        // An integer feature named as an item moves with its whole value: one holding 100 gives
        // all 100, whatever amount was sent.
        if (t.integer)
            features_.moveAmount(target, caller, f->type, ParseWhole32(f->value).value_or(0));
        else
            features_.moveItem(*f, caller);
    }
}

// Returns a copy, usable after the lock is gone, and leaves the entry in place; take removes it
// once the loot has moved.
Hacks::OpenHack Hacks::openHack(int caller, int target) {
    std::lock_guard lock(openMutex_);
    const auto it = open_.find(caller);
    if (it == open_.end() || it->second.target != target)
        throw ApiError(403, "Сначала взломайте цель: добычу берут после взлома, один раз");
    if (Clock::now() > it->second.until) {
        open_.erase(it);
        throw ApiError(403, "Время взлома истекло: взломайте цель снова");
    }
    return it->second;
}

json Hacks::take(int caller, int target, const std::vector<LootItem>& loot) {
    checkAllowed(caller, target);
    const OpenHack hack = openHack(caller, target);
    // The limit is the one fixed at inspection. It counts entries, not amounts: 50 of an integer
    // type is one piece.
    if (static_cast<int>(loot.size()) > hack.pieces)
        throw ApiError(400, Text("За этот взлом можно забрать не больше %1 (выбрано %2)")
                                .arg(hack.pieces)
                                .arg(static_cast<long long>(loot.size())));
    const auto before = featuresOf(features_, {caller, target});
    Savepoint sp(store_.db, "hack_loot");
    try {
        takeAll(caller, target, loot);
        sp.release();
    } catch (const MoveRefused& r) {
        // The target no longer holds what was seen: nothing is taken, and the hack stays
        // open for the copy the hacker may send again.
        sp.rollback();
        store_.tick();
        // Written after the rollback, so undoing the moves does not undo this record.
        store_.event(caller, "hack " + std::to_string(target) + " failed: " + r.why.ru());
        return {{"success", false}};
    }
    {
        // Taken once: a refused request above leaves the hack open, a taken loot closes it.
        std::lock_guard lock(openMutex_);
        // The lock was released after openHack, so the entry is looked up again; one that now
        // names another target stays open.
        if (auto it = open_.find(caller); it != open_.end() && it->second.target == target)
            open_.erase(it);
    }
    const std::int64_t at = store_.tick();
    store_.touchCharacter(caller, at);
    store_.touchCharacter(target, at);
    std::string took;
    // Builds, for example, "hacked 1002: took item 7, Credits 50"; with no loot the text ends
    // after the number.
    for (const LootItem& piece : loot) {
        took += took.empty() ? ": took " : ", ";
        if (piece.item) {
            took += piece.resource != 0 ? "item " + std::to_string(piece.resource)
                                        : "feature " + std::to_string(piece.feature);
        } else {
            const WorldFeatureType* t = store_.world.typeByPk(piece.feature);
            took += (t ? t->name : "feature " + std::to_string(piece.feature)) + " " +
                    std::to_string(piece.amount);
        }
    }
    store_.event(caller, "hacked " + std::to_string(target) + took,
                 featureChanges(store_.world, before, featuresOf(features_, {caller, target})));
    return {{"success", true}};
}

} // namespace fb::server
