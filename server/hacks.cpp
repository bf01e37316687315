#include "server/hacks.hpp"

#include "common/numbers.hpp"

#include <set>

namespace fb::server {

void Hacks::checkAllowed(int caller, int target) {
    store_.requireCharacter(target);
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    bool contact = false;
    for (const auto& f : features_.of(caller))
        if (f.type == store_.world.contactType && ParseWhole32(f.value) == target)
            contact = true;
    if (!contact)
        throw ApiError(403, "Взламывать можно только тех, чей контакт у вас есть");
    if (features_.amount(caller, store_.world.attackType) <
        features_.amount(target, store_.world.defenceType))
        throw ApiError(403, "У вас недостаточно навыка для взлома данного объекта");
}

json Hacks::level(int caller, int target) {
    store_.requireCharacter(target);
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    return {{"pk", target},
            {"defensive_hack_level", features_.amount(target, store_.world.defenceType)}};
}

json Hacks::inspect(int caller, int target) {
    checkAllowed(caller, target);
    json out = json::array();
    for (const auto& f : features_.of(target))
        if (store_.type(f.type).tradable)
            out.push_back(features_.toJson(f));
    return out;
}

std::vector<LootItem> Hacks::readLoot(const json& body, int caller) const {
    if (!body.is_array())
        throw ApiError(400, "Ожидался JSON-массив операций");
    std::vector<LootItem> loot;
    for (const auto& e : body) {
        requireObject(e);
        const int buyer = optInt(e, "buyer").value_or(0);
        if (buyer != 0 && buyer != caller)
            throw ApiError(400, "Получателем добычи может быть только взломщик");
        LootItem l;
        l.feature = optInt(e, "feature").value_or(0);
        l.resource = optInt(e, "resource").value_or(0);
        l.amount = optInt(e, "amount").value_or(0);
        const WorldFeatureType* t = store_.world.typeByPk(l.feature);
        l.item = l.resource != 0 || !(t && t->integer);
        if (!l.item && l.amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        loot.push_back(l);
    }
    return loot;
}

void Hacks::takeAll(int caller, int target, const std::vector<LootItem>& loot) {
    std::set<int> taken;
    for (const auto& l : loot) {
        if (!l.item) {
            if (!store_.type(l.feature).tradable)
                throw ApiError(400, "Признак " + quoted(store_.type(l.feature).name) +
                                        " нельзя забрать");
            features_.moveAmount(target, caller, l.feature, l.amount);
            continue;
        }
        auto f = l.resource != 0 ? features_.byResource(target, l.resource)
                                 : features_.byPk(target, l.feature);
        if (!f)
            throw MoveRefused{"no such item"};
        const auto& t = store_.type(f->type);
        if (!t.tradable)
            throw ApiError(400, "Признак " + quoted(t.name) + " нельзя забрать");
        if (!taken.insert(f->pk).second)
            throw ApiError(400, "Один предмет указан дважды");
        if (t.integer)
            features_.moveAmount(target, caller, f->type, ParseWhole32(f->value).value_or(0));
        else
            features_.moveItem(*f, caller);
    }
}

json Hacks::take(int caller, int target, const std::vector<LootItem>& loot) {
    checkAllowed(caller, target);
    Savepoint sp(store_.db, "hack_loot");
    try {
        takeAll(caller, target, loot);
        sp.release();
    } catch (const MoveRefused&) {
        // The target no longer holds what was seen: nothing is taken.
        sp.rollback();
        return {{"success", false}};
    }
    const std::int64_t at = store_.tick();
    store_.touchCharacter(caller, at);
    store_.touchCharacter(target, at);
    store_.event(caller, "hacked " + std::to_string(target));
    return {{"success", true}};
}

} // namespace fb::server
