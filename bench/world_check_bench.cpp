// Time of the world check against its own baseline, reading the same text as JSON, for worlds
// of N players that each have a bad PIN (N errors). A check that is linear in its errors keeps
// the ratio flat as N grows.
//
// Prints one line per size:
//   world_check n=<players> check_ms=<x> parse_ms=<x>

#include "server/world_check.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string worldWithBadPins(int players) {
    nlohmann::json w = nlohmann::json::parse(R"({
  "game": {"credits": "Credits", "hack_level": "Hacker", "defence_level": "Defence",
           "contact": "Contact"},
  "feature_types": [{"pk": 1, "name": "Credits", "integer": true},
                    {"pk": 2, "name": "Hacker", "integer": true},
                    {"pk": 3, "name": "Defence", "integer": true}, {"pk": 4, "name": "Contact"}],
  "transitions": []})");
    auto& list = w["players"] = nlohmann::json::array();
    for (int i = 0; i < players; ++i)
        list.push_back({{"pk", i + 1},
                        {"pin", "12"},
                        {"character", {{"pk", 1000000 + i}, {"name", "x"}}}});
    return w.dump(1);
}

template <class F> double ms(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main() {
    for (int n : {1000, 10000, 100000}) {
        const std::string text = worldWithBadPins(n);
        std::size_t found = 0;
        const double check = ms([&] { found = fb::server::checkWorld(text).size(); });
        if (found != static_cast<std::size_t>(n))
            throw std::runtime_error("the check missed errors");
        std::size_t read = 0;
        const double parse = ms([&] { read = nlohmann::json::parse(text).at("players").size(); });
        if (read != static_cast<std::size_t>(n))
            throw std::runtime_error("the players were not read");
        std::printf("world_check n=%d check_ms=%.1f parse_ms=%.1f\n", n, check, parse);
    }
    return 0;
}
