#pragma once

// Hacking another character: who may hack whom, what the hacker sees of the target, and the
// loot taken in one go.

#include "server/features.hpp"

#include <chrono>
#include <map>
#include <mutex>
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
    using Clock = std::chrono::steady_clock;

    Hacks(Store& store, Features& features) : store_(store), features_(features) {}
    // Ends every open hack (the store was replaced underneath).
    void forget();

    // The rules of who may hack whom: the target exists and is someone else, the hacker holds
    // its contact and the world's hacking skill, and the hacker's level reaches the target's
    // defence. Refused with the player's texts otherwise.
    void checkAllowed(int caller, int target);
    // The target's defence: its defence feature, or the world's default when it has none.
    int defence(int target);

    json level(int caller, int target);
    // What the hacker may take: the target's tradable features. Opens the hack: its loot may
    // be taken once, by this hacker, within the world's time, at most 1 + the hacker's lead
    // over the defence pieces. A later inspection replaces the hacker's open hack.
    struct Inspection {
        json loot;
        int pieces = 0; // how many of them the hack allows
    };
    Inspection inspect(int caller, int target);
    // Reads the loot of a hack request; only the hacker may receive it.
    std::vector<LootItem> readLoot(const json& body, int caller) const;
    // Takes every piece or none: when the target no longer holds what was seen, answers
    // success false and nothing changes.
    json take(int caller, int target, const std::vector<LootItem>& loot);

private:
    struct OpenHack {
        int target = 0;
        int pieces = 0; // how many pieces of loot it allows
        Clock::time_point until;
    };

    void takeAll(int caller, int target, const std::vector<LootItem>& loot);
    // The caller's open hack of the target; refused when there is none, it is of another
    // target, or its time ran out (which closes it).
    OpenHack openHack(int caller, int target);

    Store& store_;
    Features& features_;
    // Inspections run beside each other under the shared lock, so the open hacks have their own.
    std::mutex openMutex_;
    std::map<int, OpenHack> open_; // by hacker
};

} // namespace fb::server
