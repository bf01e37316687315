#pragma once

// A character that the server plays by itself, so that a demo with a single phone can finish a
// deal: in every open deal with it, once the other side offers something, it offers one item of
// its own back, and it accepts when the terms have stood still for a while. Never part of a
// real game unless the server is started with it.

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace fb::server {

class Game;

struct DemoPartnerOptions {
    int character = 0;                      // the character the server plays
    std::string offerType = "Панацелин";    // what it offers back, by feature type name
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
    void offerBack(int deal, int other, const std::set<int>& inDeal);

    Game& game_;
    DemoPartnerOptions options_;
    std::mutex mutex_;
    std::map<int, Seen> seen_;
};

} // namespace fb::server
