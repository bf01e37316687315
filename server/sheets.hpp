#pragma once

// Players' and characters' sheets as the app reads them, the edits a player makes to their own
// character, and the list of feature types.

#include "server/features.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace fb::server {

// A set_feature request: the feature by its resource number, and its new value.
struct FeatureEdit {
    int resource = 0;
    std::string value;
    static FeatureEdit from(const json& body);
};

class Sheets {
public:
    Sheets(Store& store, Features& features) : store_(store), features_(features) {}

    // A player sees their own sheet in full and of others only the character.
    json player(int callerPlayer, int id);
    // A character's own sheet in full; of another only the name.
    json character(int caller, int id);
    // The same as JSON text. A character's own sheet, the read every phone repeats, is kept as
    // written until the store changes. The caller holds the store shared.
    std::string characterText(int caller, int id);
    json setFeature(int caller, int id, const FeatureEdit& edit);
    json kill(int caller, int id);
    json featureTypes() const;

private:
    json characterJson(int pk);

    Store& store_;
    Features& features_;
    std::mutex cacheMutex_;
    std::map<int, std::pair<std::int64_t, std::string>> cache_; // character: version, text
};

} // namespace fb::server
