#include "server/demo_partner.hpp"

#include "server/game.hpp"

#include <set>

namespace fb::server {

DemoPartner::DemoPartner(Game& game, DemoPartnerOptions options)
    : game_(game), options_(std::move(options)) {}

void DemoPartner::poll() {
    poll(Clock::now());
}

void DemoPartner::poll(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const int me = options_.character;
    json deals;
    try {
        deals = game_.deals(me);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& d : deals) {
        const int pk = d.value("pk", 0);
        if (d.value("status", -1) != 0) {
            seen_.erase(pk);
            continue;
        }
        const int initiator = d.value("initiator", 0);
        const int other = initiator == me ? d.value("acceptor", 0) : initiator;
        bool theyGive = false;
        bool iGive = false;
        std::set<int> inDeal;
        for (const auto& op : d.value("operations", json::array())) {
            (op.value("buyer", 0) == me ? theyGive : iGive) = true;
            inDeal.insert(op.value("resource", 0));
        }
        const int price = d.value("price", 0);
        if ((initiator == other && price > 0) || (initiator == me && price < 0))
            theyGive = true;
        // A trader waits for an offer before it answers one.
        if (!theyGive)
            continue;
        Seen& seen = seen_[pk];
        if (!iGive && !seen.offered) {
            seen.offered = true;
            offerBack(pk, other, inDeal);
            continue; // the terms just changed; look again at the next poll
        }
        const bool accepted = initiator == me ? d.value("initiator_accepted", false)
                                              : d.value("acceptor_accepted", false);
        if (accepted)
            continue;
        const std::string lastModified = d.value("last_modified", "");
        if (seen.lastModified != lastModified) {
            seen.lastModified = lastModified;
            seen.since = now;
            continue;
        }
        if (now - seen.since < options_.settle)
            continue;
        try {
            game_.updateDeal(me, pk, json{{"accept", true}, {"last_modified", lastModified}});
        } catch (const std::exception&) {
            // The deal moved on in between (completed or failed): nothing to do.
        }
    }
}

void DemoPartner::offerBack(int deal, int other, const std::set<int>& inDeal) {
    try {
        const json types = game_.featureTypes();
        const json me = game_.character(options_.character, options_.character);
        for (const auto& f : me.value("features", json::array())) {
            if (f.value("name", "") != options_.offerType)
                continue;
            const int resource = f.value("resource", 0);
            if (resource == 0 || inDeal.count(resource))
                continue;
            bool replicable = false;
            for (const auto& t : types) {
                if (t.value("pk", 0) == f.value("type", 0))
                    replicable = t.value("replicable", false);
            }
            game_.addOperation(options_.character,
                               json{{"deal", deal},
                                    {"buyer", other},
                                    {"operation", replicable ? "Copy" : "Trade"},
                                    {"resource", resource}});
            return;
        }
    } catch (const std::exception&) {
        // Nothing to offer after all; the partner still answers the offer it got.
    }
}

} // namespace fb::server
