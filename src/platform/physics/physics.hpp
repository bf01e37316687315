#pragma once

// 2D rigid bodies bound to scene items, on Box2D. Screens see only these handles: no Box2D type
// leaves the platform.
//
// One PhysicsWorld per scene (PhysicsWorld::of), a plain scene object that steps in its own
// FixedUpdate with the clock's fixed step. Because it is made when first asked for, it usually
// steps after the screens that set velocities and turn items in their FixedUpdate, so what they
// did in a step takes effect in that same step.
//
// Each step:
//   1. bodies pick up their items: a kinematic body is given the velocity that brings it to
//      its item's world pose by the end of the step (so an item turned with a rotating parent
//      carries its body along); a static or dynamic body whose item was moved by hand jumps to
//      it, without reporting contacts on the way;
//   2. Box2D steps;
//   3. every dynamic body's item is moved to its body;
//   4. the contacts that began during the step are reported to the bodies' handlers, outside
//      Box2D's callbacks, so a handler may destroy bodies and items. A body destroyed by an
//      earlier report gets no later ones.
//
// Destroying an item (Item::destroy or deletion) destroys its body at once. World coordinates
// are the scene's world units (y up); Box2D works in metres of kMetre world units, the scale its
// tolerances are tuned for.

#include "common/subscription.hpp"
#include "platform/geometry.hpp"
#include "platform/scene.hpp"
#include "platform/ui.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fb {

enum class BodyKind { Static, Kinematic, Dynamic };
enum class BodyShape { Box, Circle };

struct BodyDef {
    BodyKind kind = BodyKind::Static;
    BodyShape shape = BodyShape::Box;
    // A sensor reports contacts but does not push.
    bool sensor = false;
    // A dynamic body that never turns.
    bool fixedRotation = false;
    // 0 floats; the world's gravity points down.
    double gravityScale = 1;
    // Shape size in world units; from the item's rectangle (and its world scale) when absent:
    // the box is the rectangle, the circle the largest one inside it.
    std::optional<Vec2> boxSize;
    std::optional<double> radius;
    // The body's tag; the item's first tag when empty (see tagsOf).
    std::string tag;
};

namespace detail {
struct BodyRecord;
}

class PhysicsWorld;

// A handle on one body; empty once the body is destroyed. Using an empty handle throws
// std::logic_error("Body handle is empty").
class Body {
public:
    Body() = default;

    bool valid() const;
    explicit operator bool() const { return valid(); }
    friend bool operator==(const Body& a, const Body& b);

    Item item() const;
    BodyKind kind() const;
    const std::string& tag() const;
    bool hasTag(const std::string& tag) const { return valid() && this->tag() == tag; }

    // World units per second.
    Vec2 velocity() const;
    void setVelocity(Vec2 v);
    // Degrees per second, counter-clockwise.
    double angularVelocity() const;
    // The body's pose in world units and degrees.
    Vec2 position() const;
    double angle() const;

    // Destroys the body (the item stays).
    void destroy();

    // Called after the step in which this body began to touch another one, with the other.
    [[nodiscard]] Subscription onBeginContact(std::function<void(const Body& other)> handler) const;

private:
    friend class PhysicsWorld;
    explicit Body(std::weak_ptr<detail::BodyRecord> r) : rec_(std::move(r)) {}
    detail::BodyRecord& rec() const;
    std::weak_ptr<detail::BodyRecord> rec_;
};

class PhysicsWorld : public SceneObject {
public:
    // Box2D metres per world unit: 100 world units are one metre.
    static constexpr double kMetre = 100;

    // The scene's world, made (as the object "Physics") on first use.
    static PhysicsWorld& of(Scene& scene);

    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;

    void FixedUpdate() override;
    // While something moves: an awake body with a speed. Bodies at rest ask for no frames;
    // whatever moves their items asks for its own.
    bool WantsFrames() const override;
    // One step of dt seconds (FixedUpdate does this with the clock's fixed step).
    void step(double dt);

    // World units per second squared; (0, -981) unless changed.
    void setGravity(Vec2 g);

    // A body for the item, at the item's world pose. One body per item: a second call
    // replaces the first body.
    Body addBody(const Item& item, const BodyDef& def);
    // The item's body, or an empty handle.
    Body bodyOf(const Item& item) const;
    std::size_t bodyCount() const;

    struct Impl; // Box2D's side, opaque to screens

private:
    friend class Body;
    static Body makeHandle(const std::shared_ptr<detail::BodyRecord>& r);
    std::unique_ptr<Impl> impl_;
};

// Where an item's centre is in the world, and which way its x axis points there (degrees).
Vec2 worldPositionOf(const Scene& scene, const Item& item);
double worldRotationOf(const Scene& scene, const Item& item);
// The anchored position that puts the item's centre at a world point (inside its parent).
Vec2 anchoredForWorld(const Scene& scene, const Item& item, Vec2 world);

// Tags an item declares in QML with a `tag` property (words separated by spaces, or a list);
// copies of an item keep them.
std::vector<std::string> tagsOf(const Item& item);
bool itemHasTag(const Item& item, const std::string& tag);

} // namespace fb
