/*
 * Checks that log::Capture records the lines written while it lives, from any of several threads,
 * and that an exception thrown in a guarded handler ends up in the log as an error.
 */
#include "common/handler_errors.hpp"
#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace fb {
namespace {

using log::Level;

TEST(Log, CaptureSeesLinesOnlyWhileAlive) {
    log::info("before any capture");
    log::Capture outer;
    log::info("first");
    {
        log::Capture inner;
        log::warning("second");
        log::error("third");
        // The inner capture starts empty and doesn't take lines away from the outer one, whose
        // text below includes "second" and "third".
        EXPECT_EQ(inner.lines(), (std::vector<std::pair<Level, std::string>>{
                                     {Level::Warning, "second"}, {Level::Error, "third"}}));
    }
    log::info("fourth first");
    EXPECT_FALSE(outer.contains("before any capture"));
    EXPECT_EQ(outer.all(), "first\nsecond\nthird\nfourth first\n");
    // Matches part of a line: "first" and "fourth first" make 2.
    EXPECT_EQ(outer.count("first"), 2u);
    EXPECT_EQ(outer.count("absent"), 0u);
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(Log, HandlerErrorsAreLoggedAsErrors) {
    log::installHandlerErrorSink();
    log::Capture cap;
    const bool ok = runGuarded("click", [] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], std::make_pair(Level::Error, std::string("error in click: boom")));
}

TEST(Log, ConcurrentWritersLoseNoLine) {
    log::Capture cap;
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                log::info("worker " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(cap.count("worker "), static_cast<std::size_t>(kThreads * kLines));
    // The total of 1000 could hide a line lost by one worker and doubled by another; 250 for each
    // rules that out.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(cap.count("worker " + std::to_string(t) + " line "),
                  static_cast<std::size_t>(kLines));
}

} // namespace
} // namespace fb
