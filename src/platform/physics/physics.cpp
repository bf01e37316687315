/*
 * Ties Box2D bodies to Qt Quick items through shared BodyRecords. The list in Impl owns the
 * records; Body handles and queued contacts hold them weakly, and Box2D carries a raw pointer in
 * its user data, so release() cuts these ties before a record goes. step() runs the exchange in a
 * fixed order: item poses go into the bodies, Box2D advances, dynamic poses come back to the
 * items, and only then do contact handlers run. An ItemLink on the item ends the body when the
 * item goes.
 */
#include "platform/physics/physics.hpp"

#include "common/handler_errors.hpp"

#include <box2d/box2d.h>

#include <QEvent>
#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace fb {

namespace {

// Degrees per radian: multiply to get degrees, divide to get the radians Box2D takes.
constexpr double kDeg = 180.0 / std::numbers::pi;
// A hand move smaller than this (world units) is rounding, not a move.
constexpr double kMoveTolerance = 1e-3;
// The ui layer marks an item it destroys with this property before deleting it later.
const char* const kDestroyedProperty = "_fbDestroyed";

// World units to metres, for positions and velocities alike: 250 units become 2.5 m.
b2Vec2 toB2(Vec2 v) {
    return b2Vec2(static_cast<float>(v.x / PhysicsWorld::kMetre),
                  static_cast<float>(v.y / PhysicsWorld::kMetre));
}
Vec2 fromB2(b2Vec2 v) {
    return {static_cast<double>(v.x) * PhysicsWorld::kMetre,
            static_cast<double>(v.y) * PhysicsWorld::kMetre};
}

QQuickItem* worldItemOf(const Scene& scene) {
    QQuickItem* w = scene.world().raw();
    if (!w)
        throw std::logic_error("The scene has no world item");
    return w;
}

// The item's centre and the end of its unit x axis, in the world item's Qt coordinates.
std::pair<QPointF, QPointF> mappedAxis(const Scene& scene, const Item& item) {
    QQuickItem* it = item.require();
    QQuickItem* w = worldItemOf(scene);
    const QPointF c(it->width() / 2, it->height() / 2);
    // Mapping two points carries every ancestor's transform along: the distance between the
    // results is the scale, their direction the rotation.
    return {it->mapToItem(w, c), it->mapToItem(w, c + QPointF(1, 0))};
}

// Measured along the x axis only, so it stands for both axes when the scale is uniform.
double worldScaleOf(const Scene& scene, const Item& item) {
    const auto [c, x] = mappedAxis(scene, item);
    return std::hypot(x.x() - c.x(), x.y() - c.y());
}

} // namespace

// ---- free functions ---------------------------------------------------------------------------

Vec2 worldPositionOf(const Scene& scene, const Item& item) {
    const QPointF c = mappedAxis(scene, item).first;
    // Qt's y grows downwards and the world's upwards, hence the sign change.
    return {c.x(), -c.y()};
}

double worldRotationOf(const Scene& scene, const Item& item) {
    const auto [c, x] = mappedAxis(scene, item);
    // The y difference is negated to make angles counter-clockwise: an x axis mapped to (0, -1) in
    // Qt points up and gives 90 degrees.
    return std::atan2(-(x.y() - c.y()), x.x() - c.x()) * kDeg;
}

// Finds how far the centre must move in the parent's coordinates and adds that to the present
// anchored position, so the anchors themselves need not be known. With the centre at (50, 40) and
// the target at (60, 30) in Qt coordinates, the anchored position grows by (10, 10).
Vec2 anchoredForWorld(const Scene& scene, const Item& item, Vec2 world) {
    QQuickItem* it = item.require();
    QQuickItem* parent = it->parentItem();
    const Vec2 now = item.anchoredPosition();
    if (!parent)
        return now + (world - worldPositionOf(scene, item));
    const QPointF target = parent->mapFromItem(worldItemOf(scene), QPointF(world.x, -world.y));
    const double cx = it->x() + it->width() / 2;
    const double cy = it->y() + it->height() / 2;
    return {now.x + (target.x() - cx), now.y - (target.y() - cy)};
}

std::vector<std::string> tagsOf(const Item& item) {
    return item.tags();
}

bool itemHasTag(const Item& item, const std::string& tag) {
    const auto tags = tagsOf(item);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// ---- records ----------------------------------------------------------------------------------

namespace detail {

// Shared by the record and the Subscription. The flag stops a handler that is cancelled while
// report() is walking its own copy of the list.
struct ContactHandler {
    std::function<void(const Body&)> fn;
    bool alive = true;
};

// Watches the item: its destruction ends the body at once.
class ItemLink : public QObject {
public:
    // The item becomes the link's QObject parent, so Qt deletes the link together with the item.
    ItemLink(QQuickItem* item, std::function<void()> gone) : QObject(item), gone_(std::move(gone)) {
        item->installEventFilter(this);
    }
    // Covers an item deleted without being marked first. The flag tells release() that the link is
    // already being deleted.
    ~ItemLink() override {
        dying = true;
        fire();
    }
    // Drops the callback, so the link's later deletion does not reach back into the world.
    void detach() { gone_ = {}; }
    bool dying = false;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == kDestroyedProperty &&
            watched->property(kDestroyedProperty).toBool())
            fire();
        // The event is only observed; the item still receives it.
        return false;
    }

private:
    void fire() {
        // Emptying gone_ before the call makes it run at most once, though both the mark and the
        // destructor lead here.
        if (auto g = std::exchange(gone_, {}))
            g();
    }
    std::function<void()> gone_;
};

// Lives as long as the world's list holds it, or a little longer while a caller has it locked;
// dead therefore has to be checked as well as the pointer.
struct BodyRecord : std::enable_shared_from_this<BodyRecord> {
    PhysicsWorld::Impl* world = nullptr;
    b2Body* body = nullptr;
    QPointer<QQuickItem> item;
    BodyKind kind = BodyKind::Static;
    bool fixedRotation = false;
    std::string tag;
    // The item's world pose as the body last left it; a different pose is a move by hand.
    Vec2 itemPos;
    double itemAngle = 0;
    std::vector<std::shared_ptr<ContactHandler>> handlers;
    ItemLink* link = nullptr;
    bool dead = false;
};

} // namespace detail

using detail::BodyRecord;

struct PhysicsWorld::Impl : b2ContactListener {
    explicit Impl(Scene& s) : scene(s), world(b2Vec2(0, -9.81f)) {
        world.SetContactListener(this);
        // A resting cursor must still feel a barrier that a turning layer brings to it.
        world.SetAllowSleeping(false);
    }
    ~Impl() override {
        // Calls release() and not destroy(), which would erase from the list being walked. Items
        // may outlive the world, so their links must lose the callback that holds a raw Impl
        // pointer.
        for (auto& r : bodies)
            release(*r);
        bodies.clear();
    }

    // Runs inside a Box2D step, when bodies may not be created or destroyed, so the pair is only
    // queued for report(). Weak pointers let a body destroyed in the meantime drop out.
    void BeginContact(b2Contact* c) override {
        auto* a = reinterpret_cast<BodyRecord*>(c->GetFixtureA()->GetBody()->GetUserData().pointer);
        auto* b = reinterpret_cast<BodyRecord*>(c->GetFixtureB()->GetBody()->GetUserData().pointer);
        if (a && b)
            begun.emplace_back(a->weak_from_this(), b->weak_from_this());
    }

    // Unhooks the record from Box2D and from its item; the record itself goes with its owners.
    void release(BodyRecord& r) {
        r.dead = true;
        if (r.body) {
            r.body->GetUserData().pointer = 0;
            world.DestroyBody(r.body);
            r.body = nullptr;
        }
        if (r.link) {
            r.link->detach();
            if (r.item)
                r.item->removeEventFilter(r.link);
            // Deletion is deferred because this may be running inside the link's own event filter;
            // a dying link must not be scheduled again.
            if (!r.link->dying)
                r.link->deleteLater();
            r.link = nullptr;
        }
        // A delivery in progress holds a copy of this list and skips the handlers marked here.
        for (auto& h : r.handlers)
            h->alive = false;
    }

    void destroy(BodyRecord& r) {
        if (r.dead)
            return;
        if (world.IsLocked())
            throw std::logic_error("A body cannot be destroyed inside a physics step");
        // The erase below drops the list's ownership; this copy keeps r alive until the function
        // returns.
        auto keep = r.shared_from_this();
        release(r);
        bodies.erase(std::remove(bodies.begin(), bodies.end(), keep), bodies.end());
    }

    // Runs before the Box2D step. The pose noted at the end is what the next step compares with to
    // notice a move by hand.
    void pickUpItems(double dt) {
        for (auto& r : bodies) {
            if (!r->item)
                continue;
            const Item item(r->item.data());
            if (!item.valid())
                continue;
            const Vec2 pos = worldPositionOf(scene, item);
            const double ang = worldRotationOf(scene, item);
            if (r->kind == BodyKind::Kinematic) {
                const b2Vec2 target = toB2(pos);
                const b2Vec2 d = target - r->body->GetPosition();
                // The remainder picks the shorter way round: from a body at 179 degrees to an item
                // at -179 the difference of -358 becomes a turn of 2.
                const double turn = std::remainder(
                    ang / kDeg - static_cast<double>(r->body->GetAngle()), 2 * std::numbers::pi);
                // Box2D caps a body's movement in one step at b2_maxTranslation, so a large
                // distance could not be covered by velocity.
                if (d.Length() > 0.5f * b2_maxTranslation) {
                    // Too far to glide in one step: it was put there.
                    r->body->SetTransform(target, static_cast<float>(ang / kDeg));
                    r->body->SetLinearVelocity(b2Vec2_zero);
                    r->body->SetAngularVelocity(0);
                } else {
                    // Distance over time, so the step ends at the item: 5 units in 0.02 s are 0.05
                    // m, hence 2.5 m/s. A velocity, unlike a jump, also lets the body push others.
                    r->body->SetLinearVelocity(
                        b2Vec2(static_cast<float>(d.x / dt), static_cast<float>(d.y / dt)));
                    r->body->SetAngularVelocity(static_cast<float>(turn / dt));
                }
            } else if ((pos - r->itemPos).length() > kMoveTolerance ||
                       std::abs(std::remainder(ang - r->itemAngle, 360.0)) > 1e-3) {
                // moveItems() never writes the angle of a fixed-rotation body to its item, so the
                // item's own rotation must not turn the body either.
                const float angle = r->kind == BodyKind::Dynamic && r->fixedRotation
                                        ? r->body->GetAngle()
                                        : static_cast<float>(ang / kDeg);
                // Sets the pose only; a dynamic body keeps its velocity through the jump.
                r->body->SetTransform(toB2(pos), angle);
            }
            r->itemPos = pos;
            r->itemAngle = ang;
        }
    }

    void moveItems() {
        for (auto& r : bodies) {
            if (r->kind != BodyKind::Dynamic || !r->item)
                continue;
            Item item(r->item.data());
            if (!item.valid())
                continue;
            const Vec2 pos = fromB2(r->body->GetPosition());
            item.setAnchoredPosition(anchoredForWorld(scene, item, pos));
            if (!r->fixedRotation) {
                // The body's angle is in the world, the item's relative to its parent: a body at
                // 50 degrees under a parent at 30 gives the item 20.
                const double parentAngle =
                    item.parent().valid() ? worldRotationOf(scene, item.parent()) : 0.0;
                item.setRotation(static_cast<double>(r->body->GetAngle()) * kDeg - parentAngle);
            }
            // Read back from the item, not copied from the body, so rounding in the conversion
            // does not look like a move by hand in the next step.
            r->itemPos = worldPositionOf(scene, item);
            r->itemAngle = worldRotationOf(scene, item);
        }
    }

    void report() {
        // Takes the queue first, so contacts queued while handlers run go into a fresh list and
        // not the one being walked.
        auto pending = std::move(begun);
        begun.clear();
        auto deliver = [](const std::shared_ptr<BodyRecord>& to,
                          const std::shared_ptr<BodyRecord>& other) {
            // A copy, because a handler may subscribe or unsubscribe on this same body.
            const auto handlers = to->handlers;
            for (const auto& h : handlers) {
                // Checked before each handler, since the one before may have destroyed either
                // body.
                if (to->dead || other->dead)
                    return;
                if (!h->alive)
                    continue;
                const Body otherBody = PhysicsWorld::makeHandle(other);
                // Each handler is guarded on its own, so an exception from one does not keep the
                // rest from running.
                runGuarded(("contact " + to->tag).c_str(), [&] { h->fn(otherBody); });
            }
        };
        for (auto& [wa, wb] : pending) {
            auto a = wa.lock();
            auto b = wb.lock();
            if (!a || !b || a->dead || b->dead)
                continue;
            // Both sides hear of the contact. The locked pointers keep both records in memory even
            // if the first delivery destroys a body.
            deliver(a, b);
            deliver(b, a);
        }
    }

    Scene& scene;
    b2World world;
    std::vector<std::shared_ptr<BodyRecord>> bodies;
    std::vector<std::pair<std::weak_ptr<BodyRecord>, std::weak_ptr<BodyRecord>>> begun;
};

// ---- Body -------------------------------------------------------------------------------------

BodyRecord& Body::rec() const {
    // The returned reference outlives this local pointer because the world's list owns every
    // record that is not dead.
    auto r = rec_.lock();
    if (!r || r->dead)
        throw std::logic_error("Body handle is empty");
    return *r;
}

bool Body::valid() const {
    auto r = rec_.lock();
    return r && !r->dead;
}

bool operator==(const Body& a, const Body& b) {
    // Compares the shared ownership and not the record, so handles to one destroyed body stay
    // equal, and so do two default handles.
    return !a.rec_.owner_before(b.rec_) && !b.rec_.owner_before(a.rec_);
}

Item Body::item() const {
    return Item(rec().item.data());
}
BodyKind Body::kind() const {
    return rec().kind;
}
const std::string& Body::tag() const {
    return rec().tag;
}

Vec2 Body::velocity() const {
    return fromB2(rec().body->GetLinearVelocity());
}
void Body::setVelocity(Vec2 v) {
    rec().body->SetLinearVelocity(toB2(v));
}
double Body::angularVelocity() const {
    return static_cast<double>(rec().body->GetAngularVelocity()) * kDeg;
}
Vec2 Body::position() const {
    return fromB2(rec().body->GetPosition());
}
double Body::angle() const {
    return static_cast<double>(rec().body->GetAngle()) * kDeg;
}

void Body::destroy() {
    BodyRecord& r = rec();
    r.world->destroy(r);
}

// The subscription holds the record weakly, so it may be cancelled after the body or the world is
// gone. The handler is switched off before it is erased, which also silences it in a delivery
// already under way.
Subscription Body::onBeginContact(std::function<void(const Body& other)> handler) const {
    BodyRecord& r = rec();
    auto h = std::make_shared<detail::ContactHandler>();
    h->fn = std::move(handler);
    r.handlers.push_back(h);
    std::weak_ptr<BodyRecord> weak = rec_;
    return Subscription([h, weak] {
        h->alive = false;
        if (auto rr = weak.lock())
            rr->handlers.erase(std::remove(rr->handlers.begin(), rr->handlers.end(), h),
                               rr->handlers.end());
    });
}

// ---- PhysicsWorld -----------------------------------------------------------------------------

PhysicsWorld& PhysicsWorld::of(Scene& scene) {
    // A linear search by type; the object's name plays no part.
    for (SceneObject* o : scene.objects())
        if (auto* w = dynamic_cast<PhysicsWorld*>(o))
            return *w;
    return scene.create<PhysicsWorld>();
}

PhysicsWorld::PhysicsWorld(Scene& scene)
    : SceneObject(scene, "Physics"), impl_(std::make_unique<Impl>(scene)) {}

PhysicsWorld::~PhysicsWorld() = default;

Body PhysicsWorld::makeHandle(const std::shared_ptr<BodyRecord>& r) {
    return Body(r);
}

void PhysicsWorld::FixedUpdate() {
    step(scene().clock().fixedDeltaTime());
}

bool PhysicsWorld::WantsFrames() const {
    for (const b2Body* b = impl_->world.GetBodyList(); b; b = b->GetNext()) {
        // Static bodies do not move under the step, so they ask for no frames.
        if (b->GetType() == b2_staticBody || !b->IsAwake() || !b->IsEnabled())
            continue;
        if (b->GetLinearVelocity().LengthSquared() > 0 || b->GetAngularVelocity() != 0)
            return true;
    }
    return false;
}

void PhysicsWorld::step(double dt) {
    // Written this way round to turn away NaN as well as zero and negative values; pickUpItems()
    // divides by dt.
    if (!(dt > 0))
        return;
    impl_->pickUpItems(dt);
    // 8 velocity and 3 position iterations for Box2D's solver.
    impl_->world.Step(static_cast<float>(dt), 8, 3);
    // Box2D finds touching at the start of a step; a zero step finds what this step's motion
    // brought together, so reports match the poses the player sees.
    impl_->world.Step(0, 0, 0);
    // Items move before the reports, so handlers find them at their new poses.
    impl_->moveItems();
    impl_->report();
}

void PhysicsWorld::setGravity(Vec2 g) {
    impl_->world.SetGravity(toB2(g));
}

Body PhysicsWorld::addBody(const Item& item, const BodyDef& def) {
    QQuickItem* it = item.require();
    // The old body goes first, which also ends its handlers; subscriptions do not carry over to
    // the new one.
    if (Body old = bodyOf(item))
        old.destroy();
    const Scene& s = impl_->scene;
    const Vec2 pos = worldPositionOf(s, item);
    const double ang = worldRotationOf(s, item);
    const double scale = worldScaleOf(s, item);

    b2BodyDef bd;
    bd.type = def.kind == BodyKind::Dynamic     ? b2_dynamicBody
              : def.kind == BodyKind::Kinematic ? b2_kinematicBody
                                                : b2_staticBody;
    bd.position = toB2(pos);
    bd.angle = static_cast<float>(ang / kDeg);
    bd.fixedRotation = def.fixedRotation;
    bd.gravityScale = static_cast<float>(def.gravityScale);

    auto r = std::make_shared<BodyRecord>();
    r->world = impl_.get();
    r->item = it;
    r->kind = def.kind;
    r->fixedRotation = def.fixedRotation;
    r->itemPos = pos;
    r->itemAngle = ang;
    if (!def.tag.empty()) {
        r->tag = def.tag;
    } else if (const auto tags = tagsOf(item); !tags.empty()) {
        r->tag = tags.front();
    }
    // Box2D owns nothing here: the raw pointer holds because release() destroys the body before
    // the record is let go.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(r.get());
    r->body = impl_->world.CreateBody(&bd);

    b2FixtureDef fd;
    fd.isSensor = def.sensor;
    // Mass follows from area in square metres: a box of 100 x 100 units weighs 1 kg.
    fd.density = 1;
    fd.friction = 0.2f;
    // Both shapes are declared outside the branches because fd only points at one until
    // CreateFixture copies it.
    b2PolygonShape box;
    b2CircleShape circle;
    if (def.shape == BodyShape::Box) {
        // A given size is used as it stands; only the item's own is scaled. An item of 60 x 40 at
        // scale 2 makes 120 x 80 units, so half extents of 0.6 and 0.4 m. The minimum of 1 unit
        // keeps an item without size from giving a degenerate box.
        const Vec2 size = def.boxSize.value_or(Vec2{item.width() * scale, item.height() * scale});
        box.SetAsBox(static_cast<float>(std::max(size.x, 1.0) / 2 / kMetre),
                     static_cast<float>(std::max(size.y, 1.0) / 2 / kMetre));
        fd.shape = &box;
    } else {
        const double radius =
            def.radius.value_or(std::min(item.width(), item.height()) * scale / 2);
        // The same 60 x 40 item at scale 2 gets a radius of 40 units, or 0.4 m; the least is half
        // a unit.
        circle.m_radius = static_cast<float>(std::max(radius, 0.5) / kMetre);
        fd.shape = &circle;
    }
    r->body->CreateFixture(&fd);

    // Held weakly, so the callback stored in the link does not keep the record alive.
    std::weak_ptr<BodyRecord> weak = r;
    Impl* world = impl_.get();
    r->link = new detail::ItemLink(it, [weak, world] {
        if (auto rr = weak.lock())
            world->destroy(*rr);
    });
    // From here the list owns the record; without this the returned handle would be empty as soon
    // as r goes out of scope.
    impl_->bodies.push_back(r);
    return Body(r);
}

Body PhysicsWorld::bodyOf(const Item& item) const {
    // The item pointer is tested for null first, so an empty Item does not match a record whose
    // item is gone.
    for (const auto& r : impl_->bodies)
        if (!r->dead && r->item && r->item.data() == item.raw())
            return Body(r);
    return {};
}

std::size_t PhysicsWorld::bodyCount() const {
    // destroy() erases its record at once, so destroyed bodies are not counted.
    return impl_->bodies.size();
}

} // namespace fb
