// The Bluetooth link's bookkeeping of reads and writes waiting for the device: a write's done is
// matched to its own characteristic and dropped when it fails, and a link that ends hands its
// failures back for posting instead of running them. (The Qt stack around it needs an adapter
// and a device; this is the part that runs without them.)

#include "platform/ble/pending.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fb::ble;

namespace {

TEST(BlePending, AWriteIsDoneByTheAnswerToItsOwnCharacteristicOnly) {
    std::vector<std::string> done;
    auto write = [&](const std::string& svc, const std::string& ch) {
        return PendingWrite{svc, ch, [&done, svc, ch] { done.push_back(svc + "/" + ch); }};
    };
    struct Case {
        const char* name;
        std::vector<PendingWrite> sent;
        const char* failedService; // a write of this service failed first; nullptr: none
        const char* answerService;
        const char* answerCharacteristic;
        std::vector<std::string> ran; // which done ran
        std::size_t left;
    } cases[] = {
        {"its own", {write("s", "a")}, nullptr, "s", "a", {"s/a"}, 0},
        {"another characteristic's answer",
         {write("s", "a"), write("s", "b")},
         nullptr,
         "s",
         "b",
         {"s/b"},
         1},
        {"the same characteristic of another service", {write("s", "a")}, nullptr, "t", "a", {}, 1},
        {"an answer nobody waits for", {}, nullptr, "s", "a", {}, 0},
        {"a failed write is not done by the next one's answer",
         {write("s", "a"), write("s", "a")},
         "s",
         "s",
         "a",
         {"s/a"},
         0},
        {"a failure of another service leaves it waiting",
         {write("s", "a")},
         "t",
         "s",
         "a",
         {"s/a"},
         0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        PendingRequests p;
        for (auto& w : c.sent)
            p.addWrite(std::move(w));
        if (c.failedService)
            p.writeFailed(c.failedService);
        if (auto f = p.takeWritten(c.answerService, c.answerCharacteristic))
            f();
        EXPECT_EQ(done, c.ran);
        EXPECT_EQ(p.writes(), c.left);
    }
}

TEST(BlePending, ReadsAreMatchedByCharacteristicAndFailInOrder) {
    std::vector<std::string> seen;
    auto read = [&](const std::string& ch) {
        return PendingRead{ch,
                           [&seen](const std::string& c, const Bytes& v) {
                               seen.push_back("read " + c + " " + std::to_string(v.size()));
                           },
                           [&seen](const std::string& c, const std::string& e) {
                               seen.push_back("failed " + c + " " + e);
                           }};
    };
    PendingRequests p;
    p.addRead(read("a"));
    p.addRead(read("b"));
    p.addRead(read("a"));
    auto b = p.takeRead("b");
    ASSERT_TRUE(b);
    b->done("b", Bytes{1, 2});
    EXPECT_FALSE(p.takeRead("c"));
    auto oldest = p.takeOldestRead();
    ASSERT_TRUE(oldest);
    oldest->failed(oldest->characteristic, "Characteristic read error");
    EXPECT_EQ(seen, (std::vector<std::string>{"read b 2", "failed a Characteristic read error"}));
    EXPECT_EQ(p.reads(), 1u);
}

// A disconnect must not run callbacks inside the call: the link hands them back, and they run
// only when the caller posts them, after the link is gone.
TEST(BlePending, AnEndedLinkHandsBackItsFailuresWithoutRunningThem) {
    std::vector<std::string> seen;
    PendingRequests p;
    for (const char* ch : {"a", "b"})
        p.addRead(PendingRead{ch, nullptr, [&seen](const std::string& c, const std::string& e) {
                                  seen.push_back(c + " " + e);
                              }});
    p.addRead(PendingRead{"c", nullptr, nullptr}); // nobody to tell
    bool written = false;
    p.addWrite(PendingWrite{"s", "w", [&] { written = true; }});
    auto calls = p.end("Disconnected");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(p.reads(), 0u);
    EXPECT_EQ(p.writes(), 0u);
    ASSERT_EQ(calls.size(), 2u);
    for (auto& call : calls)
        call();
    EXPECT_EQ(seen, (std::vector<std::string>{"a Disconnected", "b Disconnected"}));
    EXPECT_FALSE(written);
    EXPECT_FALSE(p.takeWritten("s", "w"));
}

} // namespace
