// The simulated Bluetooth LE central and its props, on a manual clock.

#include "platform/ble/simulated.hpp"

#include "support/pump.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include <string>
#include <vector>

using namespace fb::ble;

namespace {

// The read and write tests use this service and characteristic together. Discovery must report the
// service at index 1 and the characteristic at index 5 of the connect events.
constexpr const char* kService = "c272318f-93bc-4e34-8b8a-81e2706f106a";
constexpr const char* kNowHits = "89d6717f-039c-4e6b-b68d-b2468c846057";

// Fixture with two simulated shield props and a clock that moves only when a test calls run().
// Since nothing is pumped in between, a test can check that a call has not answered before it
// returned.
class SimBle : public ::testing::Test {
protected:
    // Frames of 20 ms for `seconds`.
    void run(double seconds) {
        // Adding 0.5 rounds to the nearest frame, so a quotient that lands just under a whole
        // number does not lose one: 0.18 s is 9 frames.
        const int n = static_cast<int>(seconds / 0.02 + 0.5);
        for (int i = 0; i < n; ++i) {
            ++frames;
            // The pump takes absolute time, and the frame count carries over between runs. Two
            // runs of 0.9 s therefore cover 0.02 to 0.90 and then 0.92 to 1.80, with no jump back.
            sim.pump(frames * 0.02);
        }
    }

    // The 12 given to the first prop is the value the connect test later reads back from kNowHits.
    SimulatedBle sim{{SimulatedBle::shieldProp("AA:00:00:00:00:01", 12, 6, 20),
                      SimulatedBle::shieldProp("AA:00:00:00:00:02", 8, 10, 15)}};
    int frames = 0;
};

TEST_F(SimBle, ScanReportsEveryAdvertisementUntilStoppedNeverInsideTheCall) {
    std::vector<std::string> heard;
    sim.scanForPeripherals([&](const std::string& address, const std::string& name, int,
                               const Bytes&) { heard.push_back(name + " " + address); });
    EXPECT_TRUE(heard.empty());

    run(0.9);
    // Every 250 ms per prop, repeats included.
    auto count = [&](const std::string& address) {
        return std::count(heard.begin(), heard.end(), "Shield " + address);
    };
    // Three gaps of 250 ms take 0.75 s, so four reports fit into 0.9 s only if the first comes
    // within the first 0.15 s rather than after a full period.
    EXPECT_EQ(count("AA:00:00:00:00:01"), 4);
    EXPECT_EQ(count("AA:00:00:00:00:02"), 4);

    // The scan itself goes on; only this prop falls silent. Clearing the list makes the next
    // counts cover the new window alone.
    sim.setAdvertising("AA:00:00:00:00:02", false);
    heard.clear();
    run(0.9);
    EXPECT_EQ(count("AA:00:00:00:00:01"), 4);
    EXPECT_EQ(count("AA:00:00:00:00:02"), 0);

    sim.stopScan();
    heard.clear();
    run(1.0);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(sim.scanStarts().size(), 1u);
}

TEST_F(SimBle, ConnectDiscoversEachCharacteristicOnceThenReadsWritesAndDisconnects) {
    std::vector<std::string> events;
    ConnectCallbacks cb;
    cb.connected = [&](const std::string& a) { events.push_back("connected " + a); };
    cb.service = [&](const std::string&, const std::string& s) {
        events.push_back("service " + s);
    };
    cb.characteristic = [&](const std::string&, const std::string&, const std::string& c) {
        events.push_back("char " + c);
    };
    cb.disconnected = [&](const std::string& a) { events.push_back("disconnected " + a); };
    sim.connect("AA:00:00:00:00:01", cb);
    // Connecting takes longer than nine frames, so no event may have come yet.
    run(0.18);
    EXPECT_TRUE(events.empty());
    run(1.0);
    // The exact total is what shows that nothing is reported twice: one connection plus seven
    // service and characteristic events.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], "connected AA:00:00:00:00:01");
    EXPECT_EQ(events[1], std::string("service ") + kService);
    EXPECT_EQ(events[5], std::string("char ") + kNowHits);

    Bytes got;
    // The value arrives on a later pump, so it is still empty right after the call and is there
    // three frames later.
    sim.read(
        "AA:00:00:00:00:01", kService, kNowHits,
        [&](const std::string&, const Bytes& v) { got = v; }, nullptr);
    EXPECT_TRUE(got.empty());
    run(0.06);
    EXPECT_EQ(got, Bytes{12});

    const std::uint8_t four[] = {7, 1, 0, 0};
    // The length of 1 limits the write to the first byte of the buffer, so the log and the stored
    // value hold 7 alone. Both are checked without a pump: the write takes effect inside the call.
    sim.write("AA:00:00:00:00:01", kService, kNowHits, four, 1, false, nullptr);
    ASSERT_EQ(sim.writes().size(), 1u);
    EXPECT_EQ(sim.writes()[0].bytes, Bytes{7});
    EXPECT_FALSE(sim.writes()[0].withResponse);
    EXPECT_EQ(sim.value("AA:00:00:00:00:01", kNowHits), Bytes{7});

    sim.dropConnection("AA:00:00:00:00:01");
    run(0.02);
    EXPECT_EQ(events.back(), "disconnected AA:00:00:00:00:01");
    std::string failure;
    // With the link gone the read still answers, through its failure callback and after the call.
    sim.read("AA:00:00:00:00:01", kService, kNowHits, nullptr,
             [&](const std::string&, const std::string& e) { failure = e; });
    run(0.1);
    EXPECT_EQ(failure, "Not connected");
    // A write to a prop that is not connected reaches nothing.
    sim.write("AA:00:00:00:00:01", kService, kNowHits, four, 1, false, nullptr);
    EXPECT_EQ(sim.writes().size(), 1u);
}

TEST_F(SimBle, FailureKnobs) {
    std::string error;
    bool ok = false;
    // Both results are cleared first, so an earlier attempt cannot pass for this one. One frame is
    // enough for the answer to arrive.
    auto init = [&] {
        error.clear();
        ok = false;
        sim.initialise(
            true, false, [&] { ok = true; }, [&](const std::string& e) { error = e; });
        run(0.02);
    };
    sim.setAdapterOn(false);
    init();
    EXPECT_NE(error.find(kNotEnabledError), std::string::npos) << error;
    sim.enableBluetooth(true);
    run(1.0);
    init();
    EXPECT_TRUE(ok);
    // This error wins although the adapter is on again and the attempt before it succeeded.
    sim.setInitialiseError("Adapter busy");
    init();
    EXPECT_EQ(error, "Adapter busy");

    // A prop out of range: the attempt ends as a disconnection.
    sim.setAdvertising("AA:00:00:00:00:02", false);
    std::string lost;
    ConnectCallbacks cb;
    cb.disconnected = [&](const std::string& a) { lost = a; };
    sim.connect("AA:00:00:00:00:02", cb);
    run(3.0);
    EXPECT_EQ(lost, "AA:00:00:00:00:02");

    sim.connect("AA:00:00:00:00:01", {});
    run(1.0);
    // The reads below need a live link; without one they would fail with "Not connected" and prove
    // nothing about the two knobs.
    ASSERT_TRUE(sim.connected("AA:00:00:00:00:01"));
    int answers = 0;
    std::string failure;
    // A hanging read calls neither callback in 5 s, so code that waits on one gets no failure to
    // react to in that time.
    sim.setReadHangs(kNowHits, true);
    sim.read(
        "AA:00:00:00:00:01", kService, kNowHits,
        [&](const std::string&, const Bytes&) { ++answers; },
        [&](const std::string&, const std::string& e) { failure = e; });
    run(5.0);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(failure.empty());
    sim.setReadHangs(kNowHits, false);
    sim.setReadFails(kNowHits, true);
    sim.read(
        "AA:00:00:00:00:01", kService, kNowHits,
        [&](const std::string&, const Bytes&) { ++answers; },
        [&](const std::string&, const std::string& e) { failure = e; });
    run(0.1);
    // Still zero also means that the read left hanging above was not answered once the hang was
    // lifted.
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(failure, "Characteristic read error");
}

} // namespace

// The Qt Bluetooth stack on whatever this machine has (usually no adapter): initialise answers
// exactly once, and only after it has returned.
TEST(QtBle, InitialiseAnswersOnceAfterTheCall) {
    auto stack = makeQtBleCentral();
    ASSERT_FALSE(stack->simulated());
    int answers = 0;
    // Set only after initialise has returned, so a callback that finds it still false was run
    // inside the call.
    bool returned = false;
    bool answeredInside = false;
    std::string error;
    stack->initialise(
        true, false,
        [&] {
            ++answers;
            answeredInside = !returned;
        },
        [&](const std::string& e) {
            ++answers;
            answeredInside = !returned;
            error = e;
        });
    returned = true;
    ASSERT_TRUE(fb::test::pumpUntil([&] { return answers > 0; }, 10000));
    // The extra 50 ms gives a wrong second answer the time to show up before the count is checked.
    fb::test::pumpFor(50);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answeredInside);
    if (!error.empty())
        std::cout << "Bluetooth here: " << error << '\n';

    // A read without a connection fails, also after the call.
    std::string readError;
    // Reset for the read, so that its failure callback is judged against this call and not the
    // earlier one.
    returned = false;
    stack->read("00:11:22:33:44:55", kService, kNowHits, nullptr,
                [&](const std::string&, const std::string& e) {
                    readError = e;
                    answeredInside = !returned;
                });
    returned = true;
    ASSERT_TRUE(fb::test::pumpUntil([&] { return !readError.empty(); }, 5000));
    EXPECT_FALSE(answeredInside);
}
