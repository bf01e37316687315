// What the log's before and after values cost a change of a big character: comparing two
// readings of its features, against the physical cost the change pays anyway, one reading of
// those features from the store. Characters of 20 and of 2000 features.
//
//   build/bench/log_values_bench [rounds per case, default 200]
// Prints: log_values features=<n> read_us=<x> compare_us=<x> (one line per case)

#include "server/feature_changes.hpp"
#include "server/schema.hpp"
#include "server/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace fb::server;

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double medianMicros(int rounds, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void run(int features, int rounds) {
    Store store(":memory:", parseWorld(demoWorldJson()));
    Features fs(store);
    prepareStore(store, fs, 1);
    constexpr int character = 102, file = 14;
    for (int i = static_cast<int>(fs.of(character).size()); i < features; ++i)
        fs.insert(character, file, "{\"Author\":102}\nДокумент " + std::to_string(i) +
                                       "\nТекст документа, как их пишут игроки за игру.");
    const auto before = fs.of(character);
    auto after = before;
    after.back().value = "changed"; // one feature changed, as one edit does
    std::size_t sink = 0;
    const double read = medianMicros(rounds, [&] { sink += fs.of(character).size(); });
    const double compare = medianMicros(rounds, [&] {
        sink += featureChanges(store.world, before, after).after.size();
    });
    std::printf("log_values features=%zu read_us=%.1f compare_us=%.1f\n", before.size(), read,
                compare);
    if (sink == 0)
        std::fprintf(stderr, "log_values_bench: nothing was read\n");
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    for (const int n : {20, 2000})
        run(n, rounds);
    return 0;
}
