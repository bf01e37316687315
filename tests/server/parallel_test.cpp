// Reads run side by side on their own connections: each must see every change committed before
// it started, and reads racing a change see the value before or after it, never an error.

#include "harness.hpp"

#include <set>
#include <thread>
#include <vector>

namespace fb::server::test {
namespace {

TEST_F(DemoServer, ParallelReadsSeeEveryCommittedChange) {
    Api writer = as(2);
    const int fileRes = featureNamed(writer.get("/api/character/102/").j(), "File").at("resource");
    // Other connections (other worker threads) with the same session cookie.
    std::vector<std::unique_ptr<Api>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<Api>(*server));
        readers.back()->setCookie(writer.cookie());
    }
    const auto fileOf = [](Api& api) -> std::string {
        const Answer a = api.get("/api/character/102/");
        if (a.status != 200)
            return "status " + std::to_string(a.status) + ": " + a.body;
        return featureNamed(a.j(), "File").at("value");
    };
    const auto set = [&](const std::string& value) {
        return writer.post("/api/character/102/set_feature/",
                           json{{"resource", fileRes}, {"value", value}})
            .status;
    };

    for (int round = 0; round < 10; ++round) {
        const std::string committed = "after " + std::to_string(round);
        ASSERT_EQ(set(committed), 200);
        // All readers at once, each after the change was answered.
        std::vector<std::string> seen(readers.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < readers.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = fileOf(*readers[i]); });
        for (auto& t : threads)
            t.join();
        for (const auto& s : seen)
            EXPECT_EQ(s, committed) << "round " << round;

        // The same readers while the next change is being written.
        const std::string racing = "racing " + std::to_string(round);
        threads.clear();
        for (std::size_t i = 0; i < readers.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = fileOf(*readers[i]); });
        EXPECT_EQ(set(racing), 200);
        for (auto& t : threads)
            t.join();
        for (const auto& s : seen)
            EXPECT_TRUE(s == committed || s == racing) << "round " << round << ": " << s;
    }
}

} // namespace
} // namespace fb::server::test
