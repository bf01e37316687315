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
    json deals;
    int creditsType = 0;
    try {
        deals = game_.deals(options_.character);
        for (const auto& t : game_.featureTypes())
            if (t.value("name", "") == options_.creditsType)
                creditsType = t.value("pk", 0);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& d : deals) {
        if (d.value("status", -1) != 0) {
            seen_.erase(d.value("pk", 0));
            continue;
        }
        act(d, creditsType, now);
    }
}

DemoPartner::Terms DemoPartner::termsOf(const json& d, int creditsType) const {
    const int me = options_.character;
    Terms t;
    for (const auto& op : d.value("operations", json::array())) {
        const bool toMe = op.value("buyer", 0) == me;
        const int resource = op.value("resource", 0);
        const std::int64_t amount = op.value("amount", 0);
        t.resources.insert(resource);
        const bool credits = resource == 0 && op.value("feature", 0) == creditsType;
        // An amount of nothing is no offer.
        const bool something = resource != 0 || amount != 0;
        if (credits)
            t.credits += toMe ? amount : -amount;
        else if (toMe)
            t.gets = t.gets || something;
        if (!toMe && something)
            t.gives = true;
    }
    // The deal's price is what its initiator pays the acceptor.
    const std::int64_t price = d.value("price", 0);
    t.credits += d.value("initiator", 0) == me ? -price : price;
    return t;
}

void DemoPartner::act(const json& d, int creditsType, Clock::time_point now) {
    const int me = options_.character;
    const int pk = d.value("pk", 0);
    const int initiator = d.value("initiator", 0);
    const int other = initiator == me ? d.value("acceptor", 0) : initiator;
    const Terms terms = termsOf(d, creditsType);
    // A trader waits for an offer worth taking before it answers one.
    if (!terms.gain())
        return;
    Seen& seen = seen_[pk];
    if (!terms.gives && !seen.offered) {
        seen.offered = true;
        offerBack(pk, other, terms.resources);
        return; // the terms just changed; look again at the next poll
    }
    const bool accepted = initiator == me ? d.value("initiator_accepted", false)
                                          : d.value("acceptor_accepted", false);
    if (accepted)
        return;
    const std::string lastModified = d.value("last_modified", "");
    if (seen.lastModified != lastModified) {
        seen.lastModified = lastModified;
        seen.since = now;
        return;
    }
    if (now - seen.since < options_.settle)
        return;
    acceptIfUnchanged(pk, lastModified, creditsType);
}

void DemoPartner::acceptIfUnchanged(int deal, const std::string& lastModified, int creditsType) {
    try {
        // Read once more right before: only the terms weighed, at the version weighed. The
        // accept names that version, so a server that checks it refuses terms changed since.
        const json now = game_.deal(options_.character, deal);
        if (now.value("last_modified", "") != lastModified || !termsOf(now, creditsType).gain())
            return;
        game_.updateDeal(options_.character, deal,
                         json{{"accept", true}, {"last_modified", lastModified}});
    } catch (const std::exception&) {
        // The deal moved on in between (completed, failed or changed): nothing to do.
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
