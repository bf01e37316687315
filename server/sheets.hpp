#pragma once

// Players' and characters' sheets as the app reads them, the edits a player makes to their own
// character, and the list of feature types.

#include "server/features.hpp"

#include <map>
#include <mutex>
#include <string>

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
    // Drops every kept sheet (the store was replaced underneath).
    void forget();
    // Keeps own sheets from now on, each until a change of what it shows; called once the
    // store's tables exist.
    void keepSheets();

    // A player sees their own sheet in full and of others only the character.
    json player(int callerPlayer, int id);
    // A character's own sheet in full; of another only the name.
    json character(int caller, int id);
    // The same as JSON text. A character's own sheet, the read every phone repeats, is kept as
    // written until a change of what it shows: the character, its features, its history or a
    // location's name. The caller holds the store shared.
    std::string characterText(int caller, int id);
    json setFeature(int caller, int id, const FeatureEdit& edit);
    json kill(int caller, int id);
    json featureTypes() const;

private:
    json characterJson(int pk);

    Store& store_;
    Features& features_;
    std::mutex cacheMutex_;
    bool keeping_ = false;
    std::map<int, std::string> cache_; // own sheets by character
};

} // namespace fb::server
