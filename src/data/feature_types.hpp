#pragma once

#include "common/observable.hpp"
#include "data/codec.hpp"
#include "data/records.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fb {

// The feature types as last loaded, indexed by key and by name. The maps hold the same objects
// as the list.
class _FeatureType {
public:
    using TypePtr = std::shared_ptr<FeatureTypeDesc>;

    _FeatureType() = default;
    _FeatureType(const _FeatureType&) = delete;
    _FeatureType& operator=(const _FeatureType&) = delete;

    std::vector<TypePtr> types;
    std::map<std::int32_t, TypePtr> ByPK;
    std::map<std::string, TypePtr> ByName;
    // Fired once after every rebuild of the maps.
    Signal updated;

    // Reads a JSON array of feature types into types, then UpdateBy(). On a ParseError nothing
    // changes and the error propagates.
    void LoadByJson(std::string_view json, const JsonSettings& settings);
    // Rebuilds ByPK and ByName from types (a later type with the same key or name wins; types
    // without a name are indexed by key only), then fires updated.
    void UpdateBy();

    // Throw NotFoundError for an unknown name or key.
    const TypePtr& operator[](const std::string& name) const;
    const TypePtr& operator[](std::int32_t pk) const;

    // nullptr when absent.
    TypePtr TryByName(const std::string& name) const;
    TypePtr TryByPK(std::int32_t pk) const;
};

// The optional parts of the app; fixed for a run.
struct _Configuration {
    bool bIsHacking = false;
    bool bIsShield = false;
    bool bIsSkiils = false;
    bool bIsTrade = false;
    bool bIsSimpleSkill = false;
};

} // namespace fb
