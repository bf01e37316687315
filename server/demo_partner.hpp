#pragma once

// A character that the server plays by itself, so that a demo with a single phone can finish a
// deal: in every open deal with it, once the other side offers a real gain (an item, an amount,
// or credits beyond any price it would pay), it offers one item of its own back, and it accepts
// when those terms have stood still for a while, naming the version of the terms it read. It
// never pays credits on balance. Never part of a real game unless the server is started with
// it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace fb::server {

class Game;
using nlohmann::json;

struct DemoPartnerOptions {
    int character = 0;                      // the character the server plays
    std::string offerType = "Панацелин";    // what it offers back, by feature type name
    std::string creditsType = "Credits";    // the money it weighs, by feature type name
    std::chrono::milliseconds settle{3000}; // unchanged terms for this long before it accepts
};

class DemoPartner {
public:
    using Clock = std::chrono::steady_clock;

    DemoPartner(Game& game, DemoPartnerOptions options);

    // Looks at the partner's open deals and acts on them. Called before deals are read, so the
    // other side sees the partner's moves at its next refresh.
    void poll();
    // As poll, at a given time (tests).
    void poll(Clock::time_point now);

    int character() const { return options_.character; }

private:
    struct Seen {
        bool offered = false;
        std::string lastModified;
        Clock::time_point since;
    };
    // What a deal's terms are worth to the partner.
    struct Terms {
        bool gets = false;        // it gets an item or a non-zero amount of something
        std::int64_t credits = 0; // credits it gets, less credits it gives (the price too)
        bool gives = false;       // it gives something already
        std::set<int> resources;  // items already in the deal
        bool gain() const { return credits >= 0 && (gets || credits > 0); }
    };
    Terms termsOf(const json& deal, int creditsType) const;
    void act(const json& deal, int creditsType, Clock::time_point now);
    void acceptIfUnchanged(int deal, const std::string& lastModified, int creditsType);
    void offerBack(int deal, int other, const std::set<int>& inDeal);

    Game& game_;
    DemoPartnerOptions options_;
    std::mutex mutex_;
    std::map<int, Seen> seen_;
};

} // namespace fb::server
