// The deal list of a player with 10 deals of its own, in a game that holds only those against
// one that holds 3000 deals of other players (each with an operation): the list should cost
// about the same, as a phone's list does not grow with everyone else's trade.
//
//   build/bench/deals_bench [lists per case, default 300]
// Prints: deals own=10 others=<n> list_us=<x> (one line per case)

#include "server/game.hpp"
#include "server/server.hpp"
#include "server/world.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace fb::server;

namespace {

using Clock = std::chrono::steady_clock;

int resourceOf(Game& g, int character, const char* type) {
    const json sheet = g.character(character, character);
    for (const auto& f : sheet.at("features"))
        if (f.value("name", "") == type)
            return f.value("resource", 0);
    return 0;
}

double listMicros(int others, int lists) {
    GameOptions o;
    o.pinHashIterations = 1;
    Game g(":memory:", parseWorld(demoWorldJson()), o);
    for (int i = 0; i < 10; ++i)
        g.createDeal(101, json{{"initiator", 101}, {"acceptor", 102}, {"price", i}});
    const int credits = resourceOf(g, 103, "Credits");
    for (int i = 0; i < others; ++i) {
        const json d = g.createDeal(103, json{{"initiator", 103}, {"acceptor", 104}, {"price", i}});
        try {
            g.addOperation(103, json{{"deal", d.at("pk")},
                                     {"buyer", 104},
                                     {"operation", "Trade"},
                                     {"resource", credits},
                                     {"amount", 1}});
        } catch (const std::exception&) {
        }
    }
    std::vector<double> t;
    for (int i = 0; i < lists; ++i) {
        const auto t0 = Clock::now();
        const json l = g.deals(101);
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (l.size() != 10)
            std::fprintf(stderr, "deals_bench: the list holds %zu deals\n", l.size());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int lists = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    for (const int others : {0, 3000})
        std::printf("deals own=10 others=%d list_us=%.1f\n", others, listMicros(others, lists));
    return 0;
}
