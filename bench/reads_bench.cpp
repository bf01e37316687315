// The game's reads and applies against their own baselines, each in the same run:
//  - an apply of a transition on a character of 2000 features against the same apply on one of
//    20 features, and the transitions list the same way (CPU of the calling thread per call);
//  - players' own sheets read in turn (each player about every 100 ms) while one other player
//    applies 20 transitions a second, against the same reads with no writer (CPU per read).
//
//   build/bench/reads_bench [seconds of reads per case, default 2]
// Prints:
//   reads apply f20_us=<x> f2000_us=<x>
//   reads transitions f20_us=<x> f2000_us=<x>
//   reads sheets readers=<n> features=<n> alone_us=<x> writer_us=<x> writes=<n>

#include "server/game.hpp"
#include "server/server.hpp"
#include "server/world.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace fb::server;

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

constexpr int kFirstCharacter = 100000;

// The demo world with a transition a player can apply again and again, and `players` more
// players whose characters hold `features[i]` features each (documents, as players carry).
std::string makeWorld(const std::vector<int>& features) {
    json w = json::parse(demoWorldJson());
    w["transitions"].push_back(
        {{"key", "BenchTick"},
         {"title", "Такт"},
         {"description", ""},
         {"components",
          {{{"title", "Кредиты"},
            {"type", "PRE_CONDITION"},
            {"feature", "Credits"},
            {"check", "min"},
            {"value", "0"}}}},
         {"effects", {{{"do", "inc"}, {"feature", "Credits"}, {"amount", 1}}}}});
    const json tmpl = w.at("players").at(0);
    for (std::size_t i = 0; i < features.size(); ++i) {
        json p = tmpl;
        p["pk"] = 1000 + static_cast<int>(i);
        p["nickname"] = "bench" + std::to_string(i);
        p["character"]["pk"] = kFirstCharacter + static_cast<int>(i);
        p["character"]["name"] = "Игрок " + std::to_string(i);
        json fs = json::array({{{"type", "Credits"}, {"value", "50"}}});
        for (int k = 1; k < features[i]; ++k)
            fs.push_back({{"type", "File"},
                          {"value", "{\"Author\":1}\nДокумент " + std::to_string(k) +
                                        "\nТекст документа, какой игрок носит с собой"}});
        p["character"]["features"] = fs;
        w["players"].push_back(p);
    }
    return w.dump();
}

std::unique_ptr<Game> makeGame(const std::vector<int>& features) {
    GameOptions o;
    o.pinHashIterations = 1;
    return std::make_unique<Game>(":memory:", parseWorld(makeWorld(features)), o);
}

// Mean CPU of the calling thread per call of f over n calls.
template <class F> double cpuPerCall(int n, F f) {
    const double t0 = threadCpuMicros();
    for (int i = 0; i < n; ++i)
        f(i);
    return (threadCpuMicros() - t0) / n;
}

void applies() {
    auto g = makeGame({20, 2000});
    const int small = kFirstCharacter, big = kFirstCharacter + 1;
    const json body = json::object();
    double us[2], list[2];
    for (int k = 0; k < 2; ++k) {
        const int c = k == 0 ? small : big;
        g->applyTransition(c, "BenchTick", body); // statements prepared
        us[k] = cpuPerCall(300, [&](int) { g->applyTransition(c, "BenchTick", body); });
        list[k] = cpuPerCall(100, [&](int) { g->transitions(c); });
    }
    std::printf("reads apply f20_us=%.1f f2000_us=%.1f\n", us[0], us[1]);
    std::printf("reads transitions f20_us=%.1f f2000_us=%.1f\n", list[0], list[1]);
}

// Each reader's own sheet in turn, one read every 2 ms, for the time; answers CPU per read.
double readSheets(Game& g, int readers, double seconds, bool writer, int& writes) {
    std::atomic<bool> done{false};
    std::atomic<int> applied{0};
    std::thread w;
    if (writer)
        w = std::thread([&] {
            const int c = kFirstCharacter + readers; // a player who is not reading
            const json body = json::object();
            while (!done) {
                g.applyTransition(c, "BenchTick", body);
                ++applied;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    int n = 0;
    double cpu = 0;
    for (int i = 0; Clock::now() < end; ++i) {
        const int c = kFirstCharacter + i % readers;
        const double t0 = threadCpuMicros();
        const std::string text = g.characterText(c, c);
        cpu += threadCpuMicros() - t0;
        ++n;
        if (text.size() < 100)
            std::fprintf(stderr, "reads_bench: a sheet of %zu bytes\n", text.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    if (w.joinable())
        w.join();
    writes = applied;
    return cpu / n;
}

void sheets(double seconds) {
    constexpr int kReaders = 50, kFeatures = 500;
    std::vector<int> features(kReaders, kFeatures);
    features.push_back(20); // the writer's character
    auto g = makeGame(features);
    int writes = 0;
    for (int i = 0; i < kReaders; ++i) // every sheet read once, as after the phones' logins
        g->characterText(kFirstCharacter + i, kFirstCharacter + i);
    const double alone = readSheets(*g, kReaders, seconds, false, writes);
    const double busy = readSheets(*g, kReaders, seconds, true, writes);
    std::printf("reads sheets readers=%d features=%d alone_us=%.1f writer_us=%.1f writes=%d\n",
                kReaders, kFeatures, alone, busy, writes);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    applies();
    sheets(seconds);
    return 0;
}
