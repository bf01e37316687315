/*
 * Loads the feature types from JSON and serves lookups by key and by name. A load swaps in the new
 * list, rebuilds both maps and only then notifies, so listeners find list and maps in agreement.
 * The lookups read only the maps, so a direct edit of the list shows up after the next UpdateBy().
 */
#include "data/feature_types.hpp"

namespace fb {

void _FeatureType::LoadByJson(std::string_view json, const JsonSettings& settings) {
    auto loaded = json::parseList<FeatureTypeDesc>(json, settings);
    std::vector<TypePtr> fresh;
    fresh.reserve(loaded.size());
    for (auto& t : loaded)
        fresh.push_back(std::make_shared<FeatureTypeDesc>(std::move(t)));
    types = std::move(fresh);
    UpdateBy();
}

void _FeatureType::UpdateBy() {
    ByName.clear();
    ByPK.clear();
    for (const auto& t : types) {
        if (!t)
            continue;
        ByPK[t->pk] = t;
        if (t->name)
            ByName[*t->name] = t;
    }
    updated.fire();
}

const _FeatureType::TypePtr& _FeatureType::operator[](const std::string& name) const {
    const auto it = ByName.find(name);
    if (it == ByName.end())
        throw NotFoundError("feature type not found: " + name);
    // The reference points into the map, which the next UpdateBy() clears; copy the pointer to
    // keep the object longer.
    return it->second;
}

const _FeatureType::TypePtr& _FeatureType::operator[](std::int32_t pk) const {
    const auto it = ByPK.find(pk);
    if (it == ByPK.end())
        throw NotFoundError("feature type not found: " + std::to_string(pk));
    return it->second;
}

_FeatureType::TypePtr _FeatureType::TryByName(const std::string& name) const {
    const auto it = ByName.find(name);
    return it == ByName.end() ? nullptr : it->second;
}

_FeatureType::TypePtr _FeatureType::TryByPK(std::int32_t pk) const {
    const auto it = ByPK.find(pk);
    return it == ByPK.end() ? nullptr : it->second;
}

} // namespace fb
