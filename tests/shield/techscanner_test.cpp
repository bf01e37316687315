/*
 * Drives the shield screen by taps, field edits and clock steps, then compares what the player
 * would see with the simulated stack's own record of scan starts, reads and writes. Time moves as
 * a test runs the clock, so pauses, windows and read periods are checked to fractions of a second.
 * A typical path is scan, pick from the list, wait for the six values, then disturb the link. The
 * picked shield and the read-in-flight flag are static members of the screen class, so tests check
 * that they are cleared when a link ends. The last test swaps in a stack that answers inside the
 * call.
 */
#include "fixture.hpp"

#include "shell/switcher.hpp"

#include <algorithm>
#include <climits>

using namespace fb;
using namespace fb::test;

namespace {

using Shield = ShieldFixture;

// Follows one tap through two full scan windows and into a third, with times measured from the
// first recorded scan start, so the delay before it does not matter.
TEST_F(Shield, ScanCycleListsEachShieldOnceAndDropsTheSilentOnes) {
    EXPECT_TRUE(screen->ListObject.visible());
    EXPECT_FALSE(screen->HitsNow.visible());
    EXPECT_FALSE(screen->Template.visible());
    EXPECT_EQ(screen->tStack.text(), "Bluetooth LE: симуляция, щиты ненастоящие");

    EXPECT_EQ(screen->messages.text(), "Нажмите «Сканировать», чтобы найти щиты рядом");
    ASSERT_TRUE(ui->click(screen->start));
    // The stack answers after the tap: the label changes only once scanning is on.
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    run(0.04);
    EXPECT_EQ(screen->start.caption(), "Остановить");
    EXPECT_EQ(screen->messages.text(), "Поиск щитов рядом…");
    run(0.4);
    EXPECT_TRUE(sim->scanStarts().empty());
    run(0.1);
    // The pause before a window is 0.5 s: at 0.44 s after the tap nothing had started, at 0.54 s
    // there is one start.
    ASSERT_EQ(sim->scanStarts().size(), 1u);
    const double opened = sim->scanStarts()[0];

    run(2.0);
    // "Shield-2", "shield" and the heart-rate band are never listed; each shield once.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shield " + kShieldA, "Shield " + kShieldB}));
    EXPECT_TRUE(sim->reads().empty());

    // B goes quiet 4 s before the first window ends: not yet 5 s, so it stays...
    run(opened + 6.0 - now());
    sim->setAdvertising(kShieldB, false);
    // Waits for a moment counted from the first start, not for a fixed length, so small overshoots
    // of earlier steps do not add up. B was last heard near 6 s and the window closed at 10 s, a
    // silence of 4 s.
    run(opened + 10.0 + 0.1 - now());
    EXPECT_FALSE(sim->scanning());
    EXPECT_EQ(listed().size(), 2u);
    // ...and goes at the end of the next window. The cycle: 0.5 s pause, 10 s window.
    run(11.0);
    // The clock stands at 10.1 + 11.0 = 21.1 s after the first start. The second window ran from
    // 10.5 to 20.5 s and the third opened at 21.0 s. B had been silent for about 14.5 s when the
    // second one closed.
    ASSERT_EQ(sim->scanStarts().size(), 3u);
    EXPECT_NEAR(sim->scanStarts()[1] - opened, 10.5, 0.05);
    EXPECT_NEAR(sim->scanStarts()[2] - opened, 21.0, 0.05);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shield " + kShieldA}));
    EXPECT_TRUE(sim->reads().empty());

    ASSERT_TRUE(ui->click(screen->start));
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    EXPECT_FALSE(sim->scanning());
    // Longer than a whole 10.5 s cycle, so a restart left pending by the stop would show up as a
    // fourth start.
    run(12.0);
    EXPECT_EQ(sim->scanStarts().size(), 3u);
}

// Checks the reading order and the period separately: first one exact round of six, then three
// rounds compared with each other.
TEST_F(Shield, PickedShieldIsReadInOrderOneAtATimeEveryFiveSeconds) {
    connectTo(kShieldA);
    EXPECT_FALSE(screen->ListObject.visible());
    EXPECT_TRUE(screen->HitsNow.visible());
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    EXPECT_FALSE(sim->scanning());
    EXPECT_TRUE(logs.contains("Connecting to Shield"));
    EXPECT_TRUE(logs.contains(std::string(TechScannerControl::NOW_SHEILD_UUID) + " ready"));

    run(0.5);
    std::vector<std::string> first;
    for (const auto& r : sim->reads())
        first.push_back(r.characteristic);
    // Equality with the whole list also shows that no second round has begun by about 6.5 s, when
    // the first one started just after 5 s.
    EXPECT_EQ(first, kCharOrder);
    EXPECT_EQ(field("Hits").text(), "12");
    EXPECT_EQ(field("Tech").text(), "6");
    EXPECT_EQ(field("Shield").text(), "20");
    EXPECT_EQ(field("HitsNow").text(), "12");
    EXPECT_FALSE(field("HitsNow").readOnly());

    run(11.0);
    const auto& reads = sim->reads();
    // Rounds start a little after 5, 10 and 15 s and the clock is now near 17.5 s, which gives 3 x
    // 6 = 18 reads.
    ASSERT_GE(reads.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_EQ(reads[i].characteristic, kCharOrder[i % 6]) << i;
    // Compares a read with the one six places earlier, the same characteristic in the previous
    // round. The upper bound leaves 0.2 s for frame steps and for waiting behind other reads.
    for (std::size_t i = 6; i < 18; ++i) {
        const double gap = reads[i].time - reads[i - 6].time;
        EXPECT_GT(gap, 5.0) << i;
        EXPECT_LT(gap, 5.2) << i;
    }
}

// A new scan is a new choice: the link to the picked shield ends, its values go, and the
// shields nearby are listed again while the line says a search is on.
TEST_F(Shield, ScanningAgainEndsTheLinkAndListsTheShieldsAgain) {
    connectTo(kShieldA);
    run(0.5);
    ASSERT_TRUE(sim->connected(kShieldA));
    ASSERT_TRUE(ui->click(screen->start));
    run(0.04);
    EXPECT_FALSE(sim->connected(kShieldA));
    EXPECT_EQ(TechScannerControl::NowSelected, nullptr);
    EXPECT_TRUE(screen->ListObject.visible());
    EXPECT_FALSE(screen->HitsNow.visible());
    for (const auto& c : screen->BLEChars)
        EXPECT_FALSE(c->isReady) << c->UUID;
    EXPECT_EQ(screen->start.caption(), "Остановить");
    EXPECT_EQ(screen->messages.text(), "Поиск щитов рядом…");

    // Taken after the link has ended. The 10 s that follow cover two read periods, so a cycle
    // still running would raise the count.
    const std::size_t reads = sim->reads().size();
    run(2.0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Shield " + kShieldA, "Shield " + kShieldB}));
    run(8.0);
    EXPECT_EQ(sim->reads().size(), reads);

    // Stopping says so; the list stays for a pick.
    ASSERT_TRUE(ui->click(screen->start));
    EXPECT_EQ(screen->messages.text(), "Поиск остановлен: выберите щит из списка");
    EXPECT_TRUE(screen->ListObject.visible());
    // The second entry is shield B. Its hit value is 8 where A has 12, so the check below cannot
    // pass on a value left over from A.
    ASSERT_TRUE(ui->click(*screen->menu->items[1]->btn));
    run(1.5);
    EXPECT_EQ(TechScannerControl::NowSelected->Address, kShieldB);
    EXPECT_EQ(field("Hits").text(), "8");
}

// Short values are read as unsigned and four bytes fill the whole signed number. For example
// {0x2C, 0x01} is 44 + 1 * 256 = 300, a lone 200 stays 200, and four 0xFF bytes give -1. An empty
// value or one longer than four bytes has no result.
TEST(ShieldValues, DecodesOneToFourLittleEndianBytes) {
    struct Case {
        ble::Bytes bytes;
        std::optional<std::int32_t> value;
    } cases[] = {
        {{200}, 200},
        {{0x2C, 0x01}, 300},
        {{0x01, 0x02, 0x03}, 0x030201},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0x00, 0x00, 0x00, 0x80}, INT_MIN},
        {{1, 2, 3, 4, 5}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TechScannerControl::DecodeValue(c.bytes), c.value) << c.bytes.size();
    // Encoding fills four bytes, low byte first, even where fewer would hold the number: 300 = 1 *
    // 256 + 0x2C.
    EXPECT_EQ(TechScannerControl::EncodeValue(300), (std::array<std::uint8_t, 4>{0x2C, 1, 0, 0}));
}

// The values are set before connecting so that the very first round meets them.
TEST_F(Shield, ShowsWideValuesAndIgnoresOverlongOnes) {
    sim->setValue(kShieldA, TechScannerControl::NOW_HIT_UUID, {0x2C, 0x01});
    sim->setValue(kShieldA, TechScannerControl::FULL_TECH_UUID, {1, 2, 3, 4, 5});
    connectTo(kShieldA);
    run(0.5);
    EXPECT_EQ(field("HitsNow").text(), "300");
    // The overlong value is dropped, the read flag cleared and the next value read anyway.
    EXPECT_EQ(field("Tech").text(), "");
    EXPECT_TRUE(logs.contains("Ignored a value of 5 bytes from " +
                              std::string(TechScannerControl::FULL_TECH_UUID)));
    EXPECT_FALSE(TechScannerControl::RequestOnFly);
    // ShieldNow is the last of the six and Tech the second, so its text proves the round went on
    // past the dropped value.
    EXPECT_EQ(field("ShieldNow").text(), "20");
}

// An edit reaches the shield only if the text is a whole number from 0 to 255 that differs from
// the value held, and the shield is connected. Refused text is replaced by the held value.
TEST_F(Shield, EditsWriteOneByteWithoutResponseOnlyForNewValuesInRange) {
    // Not connected: the value is kept and shown, nothing is sent.
    screen->BLEChars[3]->setValue(9);
    EXPECT_EQ(field("HitsNow").text(), "9");
    EXPECT_TRUE(field("HitsNow").readOnly());

    connectTo(kShieldA);
    run(0.5);
    ASSERT_TRUE(ui->type(field("HitsNow"), "44"));
    ASSERT_EQ(sim->writes().size(), 1u);
    EXPECT_EQ(sim->writes()[0].characteristic, TechScannerControl::NOW_HIT_UUID);
    EXPECT_EQ(sim->writes()[0].bytes, ble::Bytes{0x2C});
    EXPECT_FALSE(sim->writes()[0].withResponse);

    // Not numbers as typed: ignored, without the range message of a number outside 0..255.
    const std::string shownBefore = screen->messages.text();
    // A lenient parser that skips leading blanks or stops at the first non-digit would take the
    // last two as 45, so they prove the text is matched as a whole.
    for (const char* text : {"+-1", " 45", "45 "}) {
        ASSERT_TRUE(ui->type(field("HitsNow"), text));
        EXPECT_EQ(field("HitsNow").text(), "44") << text;
        EXPECT_EQ(screen->messages.text(), shownBefore) << text;
    }
    EXPECT_EQ(sim->writes().size(), 1u);

    // Above the range, below it, not a number, and equal to the value already held; the write
    // count must stay at one for all four.
    struct Case {
        const char* text;
        const char* shown;
    } refused[] = {{"300", "44"}, {"-1", "44"}, {"abc", "44"}, {"44", "44"}};
    for (const auto& c : refused) {
        ASSERT_TRUE(ui->type(field("HitsNow"), c.text));
        EXPECT_EQ(field("HitsNow").text(), c.shown) << c.text;
        EXPECT_EQ(sim->writes().size(), 1u) << c.text;
    }
    // Typed once more because other refused entries came after the first "300"; now the range
    // message is the latest.
    ui->type(field("HitsNow"), "300");
    EXPECT_EQ(screen->messages.text(), "Щит принимает значения от 0 до 255");

    // A tap in and out of the field writes nothing.
    ASSERT_TRUE(ui->click(field("Hits")));
    ASSERT_TRUE(ui->click(field("HitsNow")));
    EXPECT_EQ(sim->writes().size(), 1u);
    EXPECT_EQ(sim->value(kShieldA, TechScannerControl::NOW_HIT_UUID), ble::Bytes{44});
}

// Dropping the link must undo everything the pick set up, including the flag for a read in flight:
// while that is set, the other reads are held up.
TEST_F(Shield, LostConnectionShowsTheListAgainAndANewPickReadsAgain) {
    connectTo(kShieldA);
    run(0.5);
    sim->dropConnection(kShieldA);
    run(0.04);
    EXPECT_EQ(screen->messages.text(), "Disconnected from " + kShieldA);
    EXPECT_TRUE(screen->ListObject.visible());
    EXPECT_FALSE(screen->HitsNow.visible());
    EXPECT_EQ(TechScannerControl::NowSelected, nullptr);
    EXPECT_FALSE(TechScannerControl::RequestOnFly);
    for (const auto& c : screen->BLEChars) {
        EXPECT_FALSE(c->isReady);
        EXPECT_TRUE(c->Field->readOnly());
    }
    // Nothing is read or written to a prop that is gone.
    const std::size_t reads = sim->reads().size();
    screen->BLEChars[3]->setValue(5);
    // Longer than the 5 s read period, so a cycle that outlived the link would be seen.
    run(6.0);
    EXPECT_EQ(sim->reads().size(), reads);
    EXPECT_TRUE(sim->writes().empty());

    // The list survives the lost link, so B can be picked without a new scan.
    ASSERT_TRUE(ui->click(*screen->menu->items[1]->btn));
    run(1.5);
    EXPECT_EQ(TechScannerControl::NowSelected->Address, kShieldB);
    EXPECT_GT(sim->reads().size(), reads);
    EXPECT_EQ(sim->reads().back().address, kShieldB);
    EXPECT_EQ(field("Hits").text(), "8");
}

// The hang is set before connecting. Tech is asked for just after 5 s and given up about 3 s
// later, near 8.1 s; the clock stands at 6 s for the first checks and at 8.5 s for the log.
TEST_F(Shield, AReadThatNeverAnswersIsGivenUpAndTheCycleGoesOn) {
    sim->setReadHangs(TechScannerControl::FULL_TECH_UUID, true);
    connectTo(kShieldA);
    // The first value came, the second never does and holds up the others...
    EXPECT_EQ(sim->reads().size(), 2u);
    EXPECT_EQ(field("Hits").text(), "12");
    EXPECT_EQ(field("ShieldNow").text(), "");
    // ...until it is given up, 3 s after it was asked for.
    run(2.5);
    EXPECT_TRUE(logs.contains("Read failed " + std::string(TechScannerControl::FULL_TECH_UUID) +
                              ": no answer"));
    run(1.0);
    EXPECT_EQ(field("ShieldNow").text(), "20");
    // A read answered with an error is over at once; the value stays as it was.
    sim->setReadHangs(TechScannerControl::FULL_TECH_UUID, false);
    sim->setReadFails(TechScannerControl::NOW_HIT_UUID, true);
    // Long enough for the next round to reach the failing characteristic; its text from the round
    // before must remain.
    run(5.5);
    EXPECT_TRUE(logs.contains("Read failed " + std::string(TechScannerControl::NOW_HIT_UUID) +
                              ": Characteristic read error"));
    EXPECT_EQ(field("HitsNow").text(), "12");
}

// An adapter that is off leads to a request to switch it on, and this start is dropped; after the
// adapter is up, the player has to tap again. Other errors go to the store as a message.
TEST_F(Shield, AdapterOffAsksToEnableAnotherErrorIsShown) {
    sim->setAdapterOn(false);
    ASSERT_TRUE(ui->click(screen->start));
    run(0.04);
    EXPECT_EQ(sim->enableRequests(), 1);
    EXPECT_FALSE(screen->bScanning);
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    run(1.0);
    startScanning();
    EXPECT_EQ(screen->start.caption(), "Остановить");
    // Stops the running scan so that the next tap is a start and meets the error.
    ASSERT_TRUE(ui->click(screen->start));

    sim->setInitialiseError("Adapter busy");
    ASSERT_TRUE(ui->click(screen->start));
    run(0.04);
    ASSERT_NE(store->msgAction.get(), nullptr);
    EXPECT_EQ(store->msgAction.get()->text, "Bluetooth Error:\nAdapter busy");
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    EXPECT_FALSE(screen->bScanning);
}

// Without the permission a tap asks for it and starts nothing. The second tap, made once it is
// granted, scans after the usual pause.
TEST_F(Shield, ScanWaitsForPermission) {
    permissionGranted = false;
    ASSERT_TRUE(ui->click(screen->start));
    run(1.0);
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_FALSE(screen->bScanning);
    EXPECT_TRUE(sim->scanStarts().empty());
    permissionGranted = true;
    startScanning();
    run(0.6);
    EXPECT_EQ(sim->scanStarts().size(), 1u);
}

TEST_F(Shield, QuickRestartsStayWithinFiveScanStartsInThirtySeconds) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(ui->click(screen->start));
        // Past the 0.5 s pause, so without a limit each of the eight taps would open a window,
        // eight starts within about 5.6 s.
        run(0.6);
        ASSERT_TRUE(ui->click(screen->start));
        run(0.1);
    }
    ASSERT_TRUE(ui->click(screen->start));
    run(40.0);
    const auto& starts = sim->scanStarts();
    // With five starts or fewer the loop below would check nothing.
    ASSERT_GT(starts.size(), 5u);
    // Any start and the fifth one before it must lie 30 s apart, which rules out six starts inside
    // 30 s wherever that span begins. The small tolerance absorbs rounding.
    for (std::size_t i = 5; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 5], 30.0 - 1e-3) << i;
}

TEST_F(Shield, LeavingTheViewStopsScanningAndTheConnection) {
    scanInView();
    EXPECT_TRUE(sim->scanning());
    sw->FocusedNow = nullptr;
    run(0.04);
    EXPECT_FALSE(sim->scanning());
    EXPECT_EQ(screen->start.caption(), "Сканировать");

    sw->FocusedNow = screen;
    // A full connection after the return shows that leaving had reset the screen to a state where
    // a tap starts a scan.
    connectTo(kShieldA);
    sw->FocusedNow = nullptr;
    run(0.1);
    EXPECT_FALSE(sim->connected(kShieldA));
    EXPECT_TRUE(screen->ListObject.visible());
}

// Same two cases as leaving the view, a running scan and an open link, but the whole scene loses
// the foreground while the screen keeps its focus.
TEST_F(Shield, GoingToTheBackgroundStopsScanningAndTheConnection) {
    scanInView();
    ASSERT_TRUE(sim->scanning());
    ui->scene().setForeground(false);
    run(0.04);
    EXPECT_FALSE(sim->scanning());
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    ui->scene().setForeground(true);

    connectTo(kShieldA);
    ASSERT_TRUE(sim->connected(kShieldA));
    ui->scene().setForeground(false);
    run(0.1);
    EXPECT_FALSE(sim->connected(kShieldA));
    EXPECT_TRUE(screen->ListObject.visible());
}

// Start-up takes 0.3 s here, which leaves a gap between the tap and its answer in which a test can
// act.
class ShieldSlowStack : public ShieldFixture {
protected:
    void SetUp() override {
        ble::SimTimings slow;
        slow.initialise = 0.3;
        build(true, slow);
    }
};

TEST_F(ShieldSlowStack, AStartAnsweredAfterTheScreenLeftTheViewDoesNotScan) {
    makeSwitcher(false);
    sw->FocusedNow = screen;
    run(0.04);
    ASSERT_TRUE(ui->click(screen->start));
    run(0.1);
    sw->FocusedNow = nullptr;
    // The answer comes 0.2 s into this wait, and the rest is far longer than the 0.5 s pause, so a
    // scan started by mistake would be recorded.
    run(1.5);
    EXPECT_FALSE(screen->bScanning);
    EXPECT_TRUE(sim->scanStarts().empty());
    EXPECT_EQ(screen->start.caption(), "Сканировать");
    // Back in view, a new tap starts as usual.
    sw->FocusedNow = screen;
    run(0.04);
    ASSERT_TRUE(ui->click(screen->start));
    // Covers 0.3 s of start-up and the 0.5 s pause.
    run(1.0);
    EXPECT_EQ(sim->scanStarts().size(), 1u);
}

class ShieldOff : public ShieldFixture {
protected:
    void SetUp() override { build(false); }
};

TEST_F(ShieldOff, TheSwitchOffLeavesTheScreenInactive) {
    EXPECT_FALSE(screen->active());
    run(1.0);
    EXPECT_TRUE(sim->scanStarts().empty());
    EXPECT_FALSE(screen->canvas().visibleInTree());
}

} // namespace

// A stack that answers inside the very call that asked, for the handlers that must not care.
class AnsweringInside : public ble::BleCentral {
public:
    // Shares the simulated stack with the test, which goes on inspecting it directly.
    explicit AnsweringInside(std::shared_ptr<ble::SimulatedBle> s) : sim(std::move(s)) {}
    void initialise(bool c, bool p, std::function<void()> ok,
                    std::function<void(const std::string&)> failed) override {
        sim->initialise(c, p, std::move(ok), std::move(failed));
        // Pumping at the stack's present time moves no clock but delivers what is already due, so
        // the callbacks run before this call returns.
        sim->pump(sim->now());
    }
    void enableBluetooth(bool on) override { sim->enableBluetooth(on); }
    void scanForPeripherals(ble::AdvertisementFunc f) override {
        sim->scanForPeripherals(std::move(f));
        sim->pump(sim->now());
    }
    void stopScan() override { sim->stopScan(); }
    void connect(const std::string& a, ble::ConnectCallbacks cb) override {
        sim->connect(a, std::move(cb));
        sim->pump(sim->now());
    }
    void disconnect(const std::string& a) override {
        sim->disconnect(a);
        sim->pump(sim->now());
    }
    void read(const std::string& a, const std::string& s, const std::string& c, ble::ReadFunc done,
              ble::ReadFailedFunc failed) override {
        sim->read(a, s, c, std::move(done), std::move(failed));
        sim->pump(sim->now());
    }
    void write(const std::string& a, const std::string& s, const std::string& c,
               const std::uint8_t* b, std::size_t n, bool r, std::function<void()> d) override {
        // Not pumped here: the completion callback is left to the regular pump.
        sim->write(a, s, c, b, n, r, std::move(d));
    }
    bool simulated() const override { return true; }
    void pump(double now) override { sim->pump(now); }

    std::shared_ptr<ble::SimulatedBle> sim;
};

// Guards the order of steps in the screen's handlers. If a flag were set after a call whose answer
// had already cleared it, it would stay set and hold up later reads.
TEST(ShieldAnsweredInsideTheCall, BehavesAsWhenAnsweredLater) {
    ScreenBench bench;
    _Configuration cfg;
    cfg.bIsShield = true;
    bench.makeLocalStore(cfg);
    UiHarness& ui = bench.makeUi();
    ble::SimTimings instant;
    // With no delays, connecting, discovery and reads are due at once and are answered within the
    // call.
    instant.connect = instant.discovery = instant.read = 0;
    auto sim = std::make_shared<ble::SimulatedBle>(ble::SimulatedBle::demoProps(), instant);
    auto stack = std::make_shared<AnsweringInside>(sim);
    ui.scene().create<ble::StackDriver>(stack);
    // Both permission callbacks are left empty, and the tap below starts scanning all the same.
    auto& screen = ui.scene().create<TechScannerControl>("qrc:/fieldbook/screens/TechScanner.qml",
                                                         TechScannerPlatform{stack, {}, {}});
    ui.start();
    ui.lookAt(screen);

    ASSERT_TRUE(ui.click(screen.start));
    // No frame has run since the tap, so the label can have changed only inside the click.
    EXPECT_EQ(screen.start.caption(), "Остановить");
    // Takes the clock past 5 s, when the first reads become possible.
    ui.advanceBy(5.5);
    ASSERT_EQ(screen.menu->items.size(), 2u);
    ASSERT_TRUE(ui.click(*screen.menu->items[0]->btn));
    ui.advanceBy(1.0);
    EXPECT_EQ(screen.HitsNow.text(), "12");
    EXPECT_EQ(screen.ShieldNow.text(), "20");
    EXPECT_FALSE(TechScannerControl::RequestOnFly);
    ASSERT_TRUE(ui.type(screen.HitsNow, "7"));
    EXPECT_EQ(sim->value(kShieldA, TechScannerControl::NOW_HIT_UUID), ble::Bytes{7});

    sim->dropConnection(kShieldA);
    ui.advanceBy(0.1);
    EXPECT_TRUE(screen.ListObject.visible());
    EXPECT_FALSE(TechScannerControl::RequestOnFly);
}
