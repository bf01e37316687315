#pragma once

// Deals between two characters: the terms (a price and operations, each an item or an amount
// one side gives the other), both sides' acceptance, and the exchange once both accepted.

#include "server/features.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fb::server {

struct DealRow {
    int pk = 0, initiator = 0, acceptor = 0, price = 0;
    bool initiatorAccepted = false, acceptorAccepted = false;
    int status = 0;
    std::int64_t lastModified = 0;
};

struct DealOperation {
    int pk = 0, type = 0, deal = 0, buyer = 0;
    std::string operation; // "Trade" or "Copy"
    int feature = 0, amount = 0, resource = 0;
    // An item's name as its owner's sheet has it (its type's name); empty for amounts and for
    // an item no longer held by anyone.
    std::string name;
};

// The bodies of the deal requests, read before the store is touched.
struct NewDeal {
    int initiator = 0, acceptor = 0, price = 0;
    static NewDeal from(const json& body);
};
struct DealChange {
    std::optional<int> price;
    std::optional<bool> accept;
    // The deal's last change as the accepting player saw it ("last_modified"), in
    // microseconds; an accept without it is taken as it always was.
    std::optional<std::int64_t> seen;
    static DealChange from(const json& body);
};
struct NewOperation {
    int deal = 0, buyer = 0, feature = 0, amount = 0, resource = 0;
    static NewOperation from(const json& body);
};
struct OperationChange {
    std::optional<int> amount;
    static OperationChange from(const json& body);
};

class Deals {
public:
    Deals(Store& store, Features& features) : store_(store), features_(features) {}
    // Forgets when terms changed (the store was replaced underneath).
    void forget();

    json list(int caller);
    json one(int caller, int pk);
    json create(int caller, const NewDeal& d);
    // A new price resets both acceptances; once both sides accept, the deal is carried out.
    json update(int caller, int pk, const DealChange& change);
    // Only the giving side adds, changes or removes an operation; each resets the acceptances.
    json addOperation(int caller, const NewOperation& op);
    json updateOperation(int caller, int pk, const OperationChange& change);
    json removeOperation(int caller, int pk);

private:
    DealRow load(int pk);
    // The deal, refused unless the caller is one of its sides (and, for open, still open).
    DealRow partyDeal(int caller, int pk);
    DealRow openPartyDeal(int caller, int pk);
    std::vector<DealOperation> operationsOf(int deal);
    DealOperation operation(int pk); // 404 for an unknown one
    json toJson(const DealRow& d);
    void termsChanged(int deal);
    // The event-log row of a change to an operation: "deal D: <verb> ...".
    // An operation as the log names it ("item 5088", "Credits 7") and what it gives (the
    // item itself: "Medkit = ... (#1290)"; for an amount, the same as its name).
    struct Offer {
        std::string name, value;
    };
    Offer described(int giver, const DealOperation& o);
    // A row of the log for a change of the caller's offer, with what was offered before and
    // after it.
    void logOperation(int caller, const std::string& verb, const DealOperation& o,
                      const LoggedValues& values);
    // The item or amount an operation names, checked against what the caller holds.
    DealOperation offered(int caller, const NewOperation& op);
    void execute(DealRow& d);
    void exchange(const DealRow& d);

    // Refuses an accept of terms older than the deal's current ones.
    void checkSeen(const DealRow& d, const DealChange& change) const;

    Store& store_;
    Features& features_;
    // When each deal's terms last changed in this run. An acceptance also moves a deal's
    // last_modified, so an accept of terms still current is not refused for the other side's
    // acceptance in between; a deal not listed here (its terms unchanged since the start)
    // needs the deal's last_modified itself.
    std::map<int, std::int64_t> termsAt_;
};

} // namespace fb::server
