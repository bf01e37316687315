// Reading a character of 1,000 features through the record codec, against the bare nlohmann
// parse of the same text (the floor any reader on that library pays).

#include "data/codec.hpp"
#include "data/records.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Times the record codec's parse of one character with 1,000 features and a plain nlohmann parse
// of the same text. The text is built once, on the first call, and both benchmarks take their
// reference before their loop, so building it is never timed. Each result goes through
// DoNotOptimize so the parse cannot be dropped as unused.
const std::string& characterText() {
    static const std::string text = [] {
        nlohmann::json features = nlohmann::json::array();
        // Every fifth value is a document whose quotes and line break must be escaped in the text,
        // the others are short numbers: i = 5 gives a document, i = 6 gives "42".
        for (int i = 0; i < 1000; ++i)
            features.push_back({{"pk", 1000 + i},
                                {"type", 1 + i % 12},
                                {"name", "Признак " + std::to_string(i % 12)},
                                {"value", i % 5 == 0 ? "{\"Author\":102}\nТекст документа " +
                                                           std::to_string(i)
                                                     : std::to_string(i * 7)},
                                {"value_pk", i % 3},
                                {"resource", 5000 + i}});
        // The extra pair of braces makes status_history an array holding one object, while
        // location stays a plain object.
        nlohmann::json c = {{"pk", 102},
                            {"name", "Вектор"},
                            {"features", features},
                            {"location", {{"pk", 1}, {"name", "Лагерь"}}},
                            {"current_status", "Alive"},
                            {"status_history",
                             {{{"status", "Alive"}, {"timestamp", "2026-12-23T10:00:00.123456Z"}}}},
                            {"last_modified", "2026-12-23T10:00:00.123456Z"}};
        return c.dump();
    }();
    return text;
}

void BM_Codec_Character1000(benchmark::State& state) {
    const std::string& text = characterText();
    const fb::JsonSettings settings = fb::CompactSettings();
    for (auto _ : state) {
        auto c = fb::json::parse<fb::CharacterDesc>(text, settings);
        // An absent list and one of the wrong length both count as failures, so dropped features
        // cannot pass for speed.
        if (!c.features || c.features->size() != 1000)
            state.SkipWithError("character did not read");
        benchmark::DoNotOptimize(c);
    }
}

void BM_Codec_BareNlohmannParse(benchmark::State& state) {
    const std::string& text = characterText();
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
}

BENCHMARK(BM_Codec_Character1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Codec_BareNlohmannParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
