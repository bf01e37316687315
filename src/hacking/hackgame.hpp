#pragma once

// The dexterity game behind every hack: ring layers that scatter barrier elements on their
// circle and may turn, and the cursor that the finger steers from its start to the target.
// Everything moves in the fixed physics steps.

#include "common/subscription.hpp"
#include "platform/engine.hpp"
#include "platform/physics/physics.hpp"

#include <string>
#include <vector>

namespace fb {

class Hacking;
class Switcher;

// One ring layer. The template element is a child of the layer: its anchored x is the ring's
// radius and its rotation the element's angle relative to the radius.
class HackingPlane : public SceneObject {
public:
    HackingPlane(Scene& scene, std::string name, Item layer, Item objTempl);

    void Start() override;
    // Changes only when the game scatters or clears it.
    bool WantsFrames() const override { return false; }

    // Scatters count copies of the template on the ring at random angles (none for count <= 0),
    // each with its own body; the previous ones go first.
    void Generate(int count);
    void Clean();

    Item layer;
    Item objTempl;
    std::vector<Item> elems;
    // The body each element gets.
    BodyDef elemBody;
};

// Turns a layer by RotateSpeed degrees on every fixed step while Rotate is set.
class HackPlaneRotatate : public SceneObject {
public:
    HackPlaneRotatate(Scene& scene, std::string name, Item layer, float speed);

    void FixedUpdate() override;
    bool WantsFrames() const override { return Rotate; }

    Item layer;
    float RotateSpeed = 0;
    bool Rotate = false;
    float RotationNow = 0;
};

// The steered body. Its item's parent is the frame that steering targets are taken in.
class HackCursor : public SceneObject {
public:
    HackCursor(Scene& scene, std::string name, Item cursor, Hacking& master);

    void Start() override;
    void FixedUpdate() override;
    // Steered only while a game runs.
    bool WantsFrames() const override;

    void ResetCursor();
    // Heads for target (in the parent's frame) at `speed`, or stops within `size` of it.
    void MoveTo(Vec2 target);
    // The steering point's offset above the finger, in pixels.
    static double SteeringOffset(double dpi);

    Item cursor;
    std::int32_t speed = 260;
    std::int32_t size = 6;
    Hacking* master = nullptr;
    Vec3 startpos;
    Switcher* pSwitcher = nullptr;
    ViewCamera* cam = nullptr;
    Body rb;
    // Marks the steering point while the finger steers (optional).
    Item steerMark;

private:
    void OnContact(const Body& other);
    Subscription contact_;
};

} // namespace fb
