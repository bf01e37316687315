// Rigid bodies on scene items: world poses and tags of items, contact reports after the step,
// bodies destroyed from a report or with their item, kinematic bodies carried by a turning
// parent, and bodies following a move by hand.

#include "platform/engine.hpp"
#include "platform/physics/physics.hpp"
#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fb;

namespace {

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen = &ui.loadScreen("tests/platform/qml/Physics.qml", "Field");
        screen->setPosition({1000, 500, 0});
        ui.start();
        world = &PhysicsWorld::of(ui.scene());
        world->setGravity({0, 0});
        layer = screen->find("layer");
        block = screen->find("block");
        pad = screen->find("pad");
        ball = screen->find("ball");
        crate = screen->find("crate");
    }

    Body dynamicBall() {
        BodyDef d;
        d.kind = BodyKind::Dynamic;
        d.shape = BodyShape::Circle;
        d.fixedRotation = true;
        d.tag = "Ball";
        return world->addBody(ball, d);
    }
    Body sensorPad() {
        BodyDef d;
        d.kind = BodyKind::Kinematic;
        d.sensor = true;
        return world->addBody(pad, d);
    }
    // Steps through the scene's loop: the world steps in its own fixed update.
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            ui.advance(ui.scene().clock().fixedDeltaTime());
    }

    test::UiHarness ui;
    SceneObject* screen = nullptr;
    PhysicsWorld* world = nullptr;
    Item layer, block, pad, ball, crate;
};

void expectNear(Vec2 a, Vec2 b, double eps = 1e-3) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

TEST_F(PhysicsTest, ItemsKnowTheirWorldPoseAndTags) {
    expectNear(worldPositionOf(ui.scene(), block), {1100, 500});
    expectNear(worldPositionOf(ui.scene(), pad), {1000, 650});
    layer.setRotation(90);
    expectNear(worldPositionOf(ui.scene(), block), {1000, 600});
    EXPECT_NEAR(worldRotationOf(ui.scene(), block), 90, 1e-9);
    // The anchored position that puts the block at a world point, inside the turned layer.
    const Vec2 a = anchoredForWorld(ui.scene(), block, {900, 500});
    block.setAnchoredPosition(a);
    expectNear(worldPositionOf(ui.scene(), block), {900, 500});

    EXPECT_EQ(tagsOf(pad), (std::vector<std::string>{"Pad", "Other"}));
    EXPECT_TRUE(itemHasTag(block, "Block"));
    EXPECT_FALSE(itemHasTag(ball, "Block"));
    EXPECT_TRUE(tagsOf(ball).empty());
    // A copy keeps the tag, and a body takes its item's first tag.
    Item copy = block.cloneUnder(layer);
    EXPECT_TRUE(itemHasTag(copy, "Block"));
    EXPECT_EQ(world->addBody(copy, {}).tag(), "Block");
    EXPECT_EQ(world->addBody(pad, {}).tag(), "Pad");
}

TEST_F(PhysicsTest, ADynamicBodyMeetsASensorAndHearsOfItAfterTheStep) {
    ball.setAnchoredPosition({0, 3}); // steps end at 617, 623, ...: clear of the edge at 620
    Body b = dynamicBall();
    Body p = sensorPad();
    std::vector<std::string> heard;
    std::vector<double> ballYAtReport;
    auto s1 = b.onBeginContact([&](const Body& other) {
        heard.push_back("ball:" + other.tag());
        ballYAtReport.push_back(worldPositionOf(ui.scene(), ball).y);
        EXPECT_EQ(other, p);
    });
    auto s2 = p.onBeginContact([&](const Body& other) { heard.push_back("pad:" + other.tag()); });

    b.setVelocity({0, 300}); // 6 units per 0.02 s step
    int n = 0;
    while (heard.empty() && n < 100) {
        steps(1);
        ++n;
    }
    ASSERT_EQ(heard.size(), 2u) << "after " << n << " steps";
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), "ball:Pad") != heard.end());
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), "pad:Ball") != heard.end());
    // The item followed its body, and the report came in the step that made them touch:
    // touching starts at y = 650 - 20 - 10 = 620, and a step moves 6 units.
    ASSERT_EQ(ballYAtReport.size(), 1u);
    EXPECT_NEAR(ballYAtReport[0], 623, 1e-2);
    expectNear(b.position(), worldPositionOf(ui.scene(), ball));

    // Staying inside reports nothing more; a sensor does not stop the ball.
    steps(3);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_GT(worldPositionOf(ui.scene(), ball).y, ballYAtReport[0] + 10);
}

TEST_F(PhysicsTest, AContactHandlerMayDestroyBodiesAndItems) {
    Body b = dynamicBall();
    Body p = sensorPad();
    int calls = 0;
    // Whichever side hears first destroys the other side: the other never hears.
    auto s1 = b.onBeginContact([&](const Body& other) {
        ++calls;
        Item it = other.item();
        it.destroy();
    });
    auto s2 = p.onBeginContact([&](const Body& other) {
        ++calls;
        Body o = other;
        o.destroy();
    });
    b.setVelocity({0, 300});
    for (int i = 0; i < 40 && calls == 0; ++i)
        steps(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(world->bodyCount(), 1u);
    EXPECT_NE(b.valid(), p.valid());
    steps(5);
    EXPECT_EQ(calls, 1);
}

TEST_F(PhysicsTest, DestroyingAnItemDestroysItsBodyAtOnce) {
    Body c = world->addBody(crate, {});
    Body p = sensorPad();
    EXPECT_EQ(world->bodyOf(crate), c);
    crate.destroy();
    EXPECT_FALSE(c.valid());
    EXPECT_FALSE(world->bodyOf(crate).valid());
    EXPECT_EQ(world->bodyCount(), 1u);
    EXPECT_THROW((void)c.velocity(), std::logic_error);
    // A body without its item: destroying the handle's body leaves the item alone.
    p.destroy();
    EXPECT_TRUE(pad.valid());
    EXPECT_EQ(world->bodyCount(), 0u);
    // A child goes with its destroyed parent once Qt deletes them.
    Body blk = world->addBody(block, {});
    layer.destroy();
    ui.settle();
    EXPECT_FALSE(blk.valid());
    EXPECT_EQ(world->bodyCount(), 0u);
    steps(2);
}

TEST_F(PhysicsTest, ATurningParentCarriesItsKinematicChildrenIntoARestingBody) {
    BodyDef kin;
    kin.kind = BodyKind::Kinematic;
    kin.sensor = true;
    Body blk = world->addBody(block, kin);
    // The ball rests on the block's ring, a quarter turn ahead.
    ball.setAnchoredPosition({0, 100});
    Body b = dynamicBall();
    int hits = 0;
    double angleAtHit = -1;
    auto s = b.onBeginContact([&](const Body& other) {
        if (other == blk) {
            ++hits;
            angleAtHit = layer.rotation();
        }
    });
    for (int i = 1; i <= 45; ++i) {
        layer.setRotation(2.0 * i);
        b.setVelocity({0, 0});
        steps(1);
        expectNear(blk.position(), worldPositionOf(ui.scene(), block), 1e-2);
    }
    EXPECT_NEAR(blk.angle(), 90, 1e-2);
    EXPECT_EQ(hits, 1);
    // The block's edge meets the ball about 11.5 degrees before the quarter turn.
    EXPECT_GT(angleAtHit, 70);
    EXPECT_LT(angleAtHit, 82);
    // The ball was not pushed: the block is a sensor.
    expectNear(worldPositionOf(ui.scene(), ball), {1000, 600});
}

TEST_F(PhysicsTest, AMoveByHandTakesTheBodyAlongWithoutReportingThePath) {
    Body b = dynamicBall();
    Body p = sensorPad();
    int hits = 0;
    auto s = b.onBeginContact([&](const Body&) { ++hits; });

    // Across the pad in one jump: no touch on the way.
    ball.setAnchoredPosition({0, 200});
    steps(1);
    EXPECT_EQ(hits, 0);
    expectNear(b.position(), {1000, 700});

    // Onto the pad: one touch; staying there and jumping within it adds none.
    ball.setAnchoredPosition({0, 150});
    steps(1);
    EXPECT_EQ(hits, 1);
    ball.setAnchoredPosition({5, 145});
    steps(2);
    EXPECT_EQ(hits, 1);

    // Back to the start while moving: the body is there and keeps its velocity.
    b.setVelocity({100, 0});
    ball.setAnchoredPosition({0, 0});
    steps(1);
    EXPECT_EQ(hits, 1);
    expectNear(worldPositionOf(ui.scene(), ball), {1002, 500}, 1e-2);
    EXPECT_NEAR(b.velocity().x, 100, 1e-3);

    // And onto the pad again: a new touch.
    ball.setAnchoredPosition({0, 150});
    steps(1);
    EXPECT_EQ(hits, 2);
}

TEST_F(PhysicsTest, SolidBodiesCollideAndGravityPulls) {
    world->setGravity({0, -981});
    BodyDef floor;
    floor.boxSize = Vec2{400, 20};
    world->addBody(pad, floor); // a static floor at y 650
    ball.setAnchoredPosition({0, 190});
    BodyDef d;
    d.kind = BodyKind::Dynamic;
    d.shape = BodyShape::Circle;
    Body b = world->addBody(ball, d);
    int hits = 0;
    auto s = b.onBeginContact([&](const Body&) { ++hits; });
    steps(100);
    EXPECT_EQ(hits, 1);
    // Resting on the floor: floor top 660, radius 10.
    EXPECT_NEAR(worldPositionOf(ui.scene(), ball).y, 670, 1.0);
}

} // namespace
