// The ring game on the manual clock: element placement, turning, steering by finger, and the
// outcomes that contacts bring.

#include "fixture.hpp"

#include <cmath>
#include <numbers>
#include <set>

using namespace fb;
using namespace fb::test;

namespace {

class GameTest : public HackingFixture {
protected:
    // A lock game with the given lead of the hacker over the lock.
    void startGame(int lead = 1) {
        setLockTitle(7, std::to_string(3 - lead));
        hacking->StartLockHack(7);
        ASSERT_TRUE(hacking->bHacking);
    }
    HackCursor& cursor() { return *hacking->hackCursor; }
};

double wrap180(double a) {
    return std::remainder(a, 360.0);
}

TEST_F(GameTest, GeneratePlacesNamedElementsOnTheRingInTheTemplatesOrientation) {
    HackingPlane& plane = *hacking->HackingPlanes[1];
    const double r = plane.objTempl.anchoredPosition().x;
    const double a0 = plane.objTempl.rotation();
    ASSERT_GT(r, 0);
    EXPECT_FALSE(plane.objTempl.visible());

    plane.Generate(5);
    ASSERT_EQ(plane.elems.size(), 5u);
    std::set<double> angles;
    for (std::size_t i = 0; i < plane.elems.size(); ++i) {
        const Item& e = plane.elems[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.name(), "E" + std::to_string(i));
        EXPECT_TRUE(e.visible());
        EXPECT_TRUE(itemHasTag(e, "HackBarriers"));
        const Vec2 p = e.anchoredPosition();
        EXPECT_NEAR(p.length(), r, 1e-6);
        const double theta = std::atan2(p.y, p.x) * 180 / std::numbers::pi;
        // Each element keeps the template's angle to its radius.
        EXPECT_NEAR(wrap180(e.rotation() - theta - a0), 0, 1e-3);
        EXPECT_EQ(e.width(), plane.objTempl.width());
        EXPECT_TRUE(PhysicsWorld::of(ui->scene()).bodyOf(e).valid());
        angles.insert(theta);
    }
    EXPECT_EQ(angles.size(), 5u) << "drawn at random, not all at one place";

    // A new generation clears the old one first and counts from E0 again.
    const std::vector<Item> old = plane.elems;
    const std::size_t bodies = PhysicsWorld::of(ui->scene()).bodyCount();
    plane.Generate(3);
    for (const Item& e : old)
        EXPECT_FALSE(e.valid());
    ASSERT_EQ(plane.elems.size(), 3u);
    EXPECT_EQ(plane.elems[0].name(), "E0");
    EXPECT_EQ(PhysicsWorld::of(ui->scene()).bodyCount(), bodies - 2);

    for (int n : {0, -3}) {
        plane.Generate(n);
        EXPECT_TRUE(plane.elems.empty()) << n;
    }
    EXPECT_EQ(PhysicsWorld::of(ui->scene()).bodyCount(), bodies - 5);
}

TEST_F(GameTest, LayersTurnByTheirSpeedPerStepWhateverTheFrameLength) {
    ASSERT_EQ(hacking->HackPlanesRotate.size(), 3u);
    HackPlaneRotatate& rot = *hacking->HackPlanesRotate[1];
    const double speed = rot.RotateSpeed;
    ASSERT_NE(speed, 0);
    step(3);
    EXPECT_EQ(rot.RotationNow, 0) << "still until a game starts";

    startGame();
    step(4);
    ui->advance(0.1); // one long frame: five more steps
    EXPECT_NEAR(rot.RotationNow, 9 * speed, 1e-4);
    EXPECT_NEAR(rot.layer.rotation(), 9 * speed, 1e-4);
    // The elements turn with their layer, and so do their bodies.
    const Item e = hacking->HackingPlanes[1]->elems[0];
    const Body b = PhysicsWorld::of(ui->scene()).bodyOf(e);
    EXPECT_NEAR((b.position() - worldOf(e)).length(), 0, 1e-2);

    hacking->HackingFailed();
    step(5);
    EXPECT_NEAR(rot.RotationNow, 9 * speed, 1e-4) << "a stopped layer keeps its angle";
    hacking->SetPhase(HackPhase::SELECT_TARGET);
    startGame();
    step(1);
    EXPECT_NEAR(rot.RotationNow, 10 * speed, 1e-4) << "and the next game goes on from it";
}

TEST_F(GameTest, TheFingerSteersFromAQuarterInchAboveIt) {
    startGame();
    HackCursor& c = cursor();
    const Vec2 at = screenOf(worldOf(c.cursor));
    struct Case {
        double dpi;
        double fingerBelow; // pixels below the cursor
        int size;
        bool moves;
    };
    const Case cases[] = {
        {160, 40, 6, false}, // 160 dpi: 40 px up lands on the cursor itself
        {160, 0, 6, true},   // 40 px above the cursor: outside the dead zone
        {160, 0, 45, false}, // ... inside a dead zone of 45
        {60, 20, 6, false},  // below 80 dpi the offset is 20 px
        {300, 75, 6, false}, // 300 dpi: 75 px
        {160, 40, 0, false}, // on the point with no dead zone: still, not NaN
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.dpi << " dpi, " << k.fingerBelow << " px below");
        system.dpi = k.dpi;
        c.size = k.size;
        c.ResetCursor();
        ui->input().fingerDown(0, {at.x, at.y - k.fingerBelow});
        step(1);
        const Vec2 v = c.rb.velocity();
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
        if (k.moves) {
            EXPECT_NEAR(v.x, 0, 1e-3);
            EXPECT_NEAR(v.y, c.speed, 1e-3);
        } else {
            EXPECT_NEAR(v.length(), 0, 1e-9);
        }
        ui->input().fingerUp(0);
        step(1);
    }
    EXPECT_EQ(HackCursor::SteeringOffset(160), 40);
    EXPECT_EQ(HackCursor::SteeringOffset(79), 20);
}

TEST_F(GameTest, TheCursorHeadsForTheSteeringPointAndStopsWhenTheFingerLifts) {
    startGame();
    HackCursor& c = cursor();
    system.dpi = 160;
    const Vec2 start = worldOf(c.cursor);
    // Steer to the right: the finger 40 px below a point 100 px right of the cursor.
    const Vec2 finger = screenOf(start + Vec2{100, 0}) - Vec2{0, 40};
    ui->input().fingerDown(0, finger);
    step(1);
    EXPECT_NEAR(c.rb.velocity().x, c.speed, 1e-3);
    EXPECT_NEAR(c.rb.velocity().y, 0, 1e-3);
    EXPECT_TRUE(c.steerMark.visible());
    step(9);
    const Vec2 moved = worldOf(c.cursor);
    EXPECT_GT(moved.x, start.x + 40);
    EXPECT_NEAR(moved.y, start.y, 1e-3);

    ui->input().fingerUp(0);
    step(1);
    EXPECT_EQ(c.rb.velocity().length(), 0);
    const Vec2 stopped = worldOf(c.cursor);
    step(5);
    EXPECT_NEAR((worldOf(c.cursor) - stopped).length(), 0, 1e-6);
    EXPECT_FALSE(c.steerMark.visible());

    // The mouse steers as the first finger does; nothing moves once the game is over.
    ui->input().setMouse(true, finger);
    step(1);
    EXPECT_GT(c.rb.velocity().length(), 0);
    hacking->HackingFailed();
    step(1);
    EXPECT_EQ(c.rb.velocity().length(), 0);
    ui->input().setMouse(false, finger);
}

TEST_F(GameTest, ABarrierThatATurningLayerBringsLosesAgainstARestingCursor) {
    startGame(2); // three elements per layer
    HackCursor& c = cursor();
    // Park the cursor by hand on the inner ring's track, where no element is now.
    HackingPlane& inner = *hacking->HackingPlanes[0];
    const double r = inner.objTempl.anchoredPosition().x;
    double best = 0, bestGap = -1;
    for (int deg = 0; deg < 360; deg += 5) {
        double gap = 360;
        for (const Item& e : inner.elems) {
            const Vec2 p = e.anchoredPosition();
            const double a = std::atan2(p.y, p.x) * 180 / std::numbers::pi +
                             hacking->HackPlanesRotate[0]->RotationNow;
            gap = std::min(gap, std::abs(wrap180(a - deg)));
        }
        if (gap > bestGap) {
            bestGap = gap;
            best = deg;
        }
    }
    ASSERT_GT(bestGap, 30);
    const double rad = best * std::numbers::pi / 180;
    c.cursor.setAnchoredPosition({r * std::cos(rad), r * std::sin(rad)});
    const Vec2 parked = worldOf(c.cursor);

    int steps = 0;
    while (hacking->bHacking && steps < 400) {
        step(1);
        ++steps;
    }
    EXPECT_FALSE(hacking->bHacking) << "no barrier came round in " << steps << " steps";
    EXPECT_GT(steps, 3);
    EXPECT_EQ(hacking->Results.text(), "!!!ПРОВАЛ!!!");
    EXPECT_EQ(hacking->Results.color(), (Color{1, 0, 0, 1}));
    EXPECT_NEAR((worldOf(c.cursor) - parked).length(), 0, 1e-3) << "it never moved";
    // Lost: still field, free view, elements kept until the way back.
    EXPECT_FALSE(sw->bLocked);
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{3, 3, 3}));
    EXPECT_EQ(hacking->bStart.caption(), "Вернуться");
    EXPECT_TRUE(ui->click(hacking->bStart));
    EXPECT_EQ(elementCounts(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
}

TEST_F(GameTest, OneOutcomePerGameEvenWhenBarrierAndTargetComeInOneStep) {
    // A game against a character: a win keeps the field, so a second contact would still count.
    hacking->defensive_level = 1;
    hacking->SetPhase(HackPhase::PLAY_HACK);
    ASSERT_TRUE(hacking->bHacking);
    // A barrier brought onto the target and the cursor put on both: two contacts in one step.
    Item e = hacking->HackingPlanes[0]->elems[0];
    e.setAnchoredPosition({0, 0});
    cursor().cursor.setAnchoredPosition(
        anchoredForWorld(ui->scene(), cursor().cursor, worldOf(hacking->find("Target"))));
    step(1);
    EXPECT_FALSE(hacking->bHacking);
    const std::size_t won = logs.count("Hacking won");
    const std::size_t lost = logs.count("Hacking lost");
    EXPECT_EQ(won + lost, 1u) << logs.all();
    const std::string shown = won ? "!!!Успешно!!!" : "!!!ПРОВАЛ!!!";
    const std::string next = won ? "Продолжить" : "Вернуться";
    EXPECT_EQ(hacking->Results.text(), shown);
    EXPECT_EQ(hacking->bStart.caption(), next);

    // Touching on, and outcomes reported after the end, change nothing.
    step(5);
    hacking->HackingSucceed();
    hacking->HackingFailed();
    EXPECT_EQ(logs.count("Hacking won") + logs.count("Hacking lost"), 1u);
    EXPECT_EQ(hacking->Results.text(), shown);
    EXPECT_EQ(hacking->bStart.caption(), next);
}

TEST_F(GameTest, AWonLockAppliesItsHackOnceAndReturnsToTheChoice) {
    stub.on("POST", "/api/character/transitions/Lock-Hack-7/apply/",
            answer(200, R"({"pk":12,"name":"Вектор"})"));
    startGame();
    hacking->HackingSucceed();
    hacking->HackingSucceed();
    ASSERT_TRUE(stub.waitForRequests(1));
    pumpFor(200);
    EXPECT_EQ(stub.count("POST", "/api/character/transitions/Lock-Hack-7/apply/"), 1u);
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
    EXPECT_FALSE(hacking->Results.visible());
    EXPECT_TRUE(hacking->bStart.visible());
    EXPECT_EQ(hacking->bStart.caption(), "Взломать");
    EXPECT_FALSE(sw->bLocked);
}

// Back at the choice, the top line says the lock gave way once the server has applied it.
TEST_F(GameTest, AWonLockHackSaysSoOnTheTopLine) {
    stub.on("POST", "/api/character/transitions/Lock-Hack-7/apply/",
            answer(200, R"({"success":true})"));
    stub.on("GET", "/api/character/12/", answer(200, R"({"pk":12,"name":"Вектор"})"));
    startGame();
    hacking->HackingSucceed();
    ASSERT_TRUE(pumpUntil(
        [&] { return store->msgProgress.get() == std::optional<std::string>("Замок взломан"); }));
    EXPECT_EQ(hacking->phase, HackPhase::SELECT_TARGET);
}

TEST_F(GameTest, GivingUpCountsAsALoss) {
    startGame();
    EXPECT_TRUE(sw->bLocked);
    ASSERT_TRUE(hacking->bGiveUp.visible());
    ASSERT_TRUE(ui->click(hacking->bGiveUp));
    EXPECT_FALSE(hacking->bHacking);
    EXPECT_FALSE(sw->bLocked);
    EXPECT_EQ(hacking->Results.text(), "!!!ПРОВАЛ!!!");
    EXPECT_FALSE(hacking->bGiveUp.visible());
    EXPECT_EQ(hacking->bStart.caption(), "Вернуться");
}

} // namespace
