#pragma once

// Hacking another character: who may hack whom, what the hacker sees of the target, and the
// loot taken in one go.

#include "server/features.hpp"

#include <vector>

namespace fb::server {

// One piece of loot as the hacking screen sends it: an item (by resource or key) or an amount
// of an integer type.
struct LootItem {
    bool item = false;
    int feature = 0, amount = 0, resource = 0;
};

class Hacks {
public:
    Hacks(Store& store, Features& features) : store_(store), features_(features) {}

    // The rules of who may hack whom: the target exists and is someone else, the hacker holds
    // its contact, and the hacker's level reaches the target's defence. Refused with the
    // player's texts otherwise.
    void checkAllowed(int caller, int target);

    json level(int caller, int target);
    // What the hacker may take: the target's tradable features.
    json inspect(int caller, int target);
    // Reads the loot of a hack request; only the hacker may receive it.
    std::vector<LootItem> readLoot(const json& body, int caller) const;
    // Takes every piece or none: when the target no longer holds what was seen, answers
    // success false and nothing changes.
    json take(int caller, int target, const std::vector<LootItem>& loot);

private:
    void takeAll(int caller, int target, const std::vector<LootItem>& loot);

    Store& store_;
    Features& features_;
};

} // namespace fb::server
