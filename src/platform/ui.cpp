/*
 * Turns calls on item handles into reads and writes on live QQuickItems, converting between Qt's
 * y-down coordinates with a top-left origin and centred ones with y up. Methods that touch the
 * item first go through require(), which throws for an empty handle and for an item already marked
 * with kDestroyed. That mark also hides an item from name searches and child lists until Qt
 * deletes it. The mark and the separate x and y scale are kept as properties on the item itself,
 * so all handles to one item see the same state.
 */
#include "platform/ui.hpp"

#include "common/handler_errors.hpp"
#include "platform/ui_detail.hpp"

#include <QJSValue>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QStringList>
#include <QVector3D>

#include <algorithm>
#include <stdexcept>

// The generic handle: visibility, geometry, the tree, tags. The kinds of item are in
// ui_controls.cpp, copying an item in ui_clone.cpp.

namespace fb {
namespace {

// Carries one handler of a QML signal. Lives as a child of the item it listens to, so it goes
// with the item.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(QObject* owner, std::string where, std::function<void()> fn)
        : QObject(owner), where_(std::move(where)), fn_(std::move(fn)) {}

    // Set when the subscription is disposed. deleteLater() leaves the relay connected until the
    // event loop runs, so without this flag a signal emitted in between would still reach the
    // handler.
    bool dead = false;

public slots:
    void fire() {
        if (dead)
            return;
        // Keep the handler alive while it runs, even if it disposes its own subscription.
        auto fn = fn_;
        runGuarded(where_.c_str(), fn);
    }

private:
    std::string where_;
    std::function<void()> fn_;
};

} // namespace

namespace ui_detail {

std::string describe(const QQuickItem* item) {
    const QString n = item->objectName();
    return n.isEmpty() ? std::string("<unnamed>") : ss(n);
}

// Finds the signal by its text at run time, because signals declared in QML have no C++ member
// pointer. The relay's slot takes no arguments, so a signal with parameters connects too, but its
// values are dropped and the handler has to read them from the item.
Subscription connectSignal(QQuickItem* item, const char* signature, const std::string& where,
                           std::function<void()> fn) {
    const QMetaObject* mo = item->metaObject();
    const int index = mo->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
    if (index < 0)
        throw std::runtime_error("Item " + describe(item) + " has no signal " + signature);
    auto* relay = new Relay(item, where, std::move(fn));
    const QMetaObject& rmo = Relay::staticMetaObject;
    QObject::connect(item, mo->method(index), relay, rmo.method(rmo.indexOfSlot("fire()")));
    // The item owns the relay and may take it along before the subscription is disposed. The weak
    // pointer is then null and disposal does nothing.
    QPointer<Relay> weak(relay);
    return Subscription([weak] {
        if (weak) {
            weak->dead = true;
            weak->deleteLater();
        }
    });
}

bool hasProperty(const QObject* o, const char* name) {
    return o->metaObject()->indexOfProperty(name) >= 0;
}
bool hasSignal(const QObject* o, const char* sig) {
    return o->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(sig).constData()) >= 0;
}

// Qt reports visibility and enabled state as inherited from the ancestors. An item's own flag
// is what it would report if every ancestor were on: switch the hidden ancestors on from the
// top down (each then reports its own flag), read, and put them back.
bool ownFlag(QQuickItem* item, bool (QQuickItem::*get)() const, void (QQuickItem::*set)(bool)) {
    QQuickItem* parent = item->parentItem();
    // With no parent, or with a parent that reports on, nothing inherited can mask the item's own
    // flag, so the tree is left untouched.
    if (!parent || (parent->*get)())
        return (item->*get)();
    std::vector<QQuickItem*> chain;
    for (QQuickItem* p = parent; p; p = p->parentItem())
        chain.push_back(p);
    // Only ancestors whose own flag is off end up here, because those above them are already on
    // when they are asked. With A off, B on inside A, and the item inside B, just A is switched: B
    // then reports on by itself, the item is read, and A goes off again.
    std::vector<QQuickItem*> forced;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!((*it)->*get)()) {
            ((*it)->*set)(true);
            forced.push_back(*it);
        }
    }
    const bool own = (item->*get)();
    for (auto it = forced.rbegin(); it != forced.rend(); ++it)
        ((*it)->*set)(false);
    return own;
}

// Searches depth first, so a match deep inside the first child wins over a direct child that comes
// later. The root itself is not compared, and a destroyed item is skipped with everything below
// it.
QQuickItem* findDescendant(QQuickItem* root, const QString& name) {
    for (QQuickItem* c : root->childItems()) {
        if (c->property(kDestroyed).toBool())
            continue;
        if (c->objectName() == name)
            return c;
        if (QQuickItem* d = findDescendant(c, name))
            return d;
    }
    return nullptr;
}

} // namespace ui_detail

using namespace ui_detail;

namespace {

// The point of the parent that its children's anchored positions count from, in the parent's
// Qt coordinates. A parent may declare `childAnchor`: "center" (the default), "top", "bottom",
// "left", "right", "topLeft", "topRight", "bottomLeft" or "bottomRight". The content of a
// scroll view counts from its top centre.
Vec2 anchorPoint(const QQuickItem* parent) {
    if (!parent)
        return {0, 0};
    const double w = parent->width();
    const double h = parent->height();
    const QVariant declared = parent->property("childAnchor");
    QString where;
    if (declared.isValid()) {
        where = declared.toString();
    } else {
        const QQuickItem* owner = parent->parentItem();
        // A Flickable's content item is recognised by being the very object its contentItem
        // property holds; other children of the Flickable keep the centre.
        if (owner && owner->inherits("QQuickFlickable") &&
            owner->property("contentItem").value<QQuickItem*>() == parent)
            where = QStringLiteral("top");
    }
    // The vertical word leads the name and the horizontal one ends it, in either case, so "left"
    // and "topLeft" both match. In a parent 200 wide and 100 high, "topRight" gives {200, 0},
    // "top" gives {100, 0}, and an unknown word falls back to the centre, {100, 50}.
    const bool top = where.startsWith(QLatin1String("top"));
    const bool bottom = where.startsWith(QLatin1String("bottom"));
    const bool left = where.endsWith(QLatin1String("left"), Qt::CaseInsensitive);
    const bool right = where.endsWith(QLatin1String("right"), Qt::CaseInsensitive);
    return {left ? 0.0 : right ? w : w / 2, top ? 0.0 : bottom ? h : h / 2};
}

// Active anchors control an item's position and would override x and y, so they must be released
// before a position is written.
void clearAnchors(QQuickItem* item) {
    static const char* const lines[] = {"anchors.fill",
                                        "anchors.centerIn",
                                        "anchors.left",
                                        "anchors.right",
                                        "anchors.top",
                                        "anchors.bottom",
                                        "anchors.horizontalCenter",
                                        "anchors.verticalCenter"};
    for (const char* l : lines) {
        QQmlProperty p(item, QString::fromLatin1(l));
        if (p.isValid() && p.isResettable())
            p.reset();
    }
}

// An item's own scale is a single factor, so unequal x and y factors need a Scale transform. With
// create false the result may be null, which lets callers look without adding a transform to an
// item that never needed one.
QObject* scaleTransform(QQuickItem* item, bool create) {
    auto* existing = item->property(kScale).value<QObject*>();
    if (existing || !create)
        return existing;
    QQmlEngine* engine = qmlEngine(item);
    if (!engine)
        throw std::runtime_error("Item " + describe(item) + " was not made by QML");
    QQmlComponent comp(engine);
    comp.setData("import QtQuick\nScale {}\n", QUrl());
    QObject* scale = comp.create();
    if (!scale)
        throw std::runtime_error("Cannot make a scale transform: " + ss(comp.errorString()));
    // Parenting the transform to the item ties their lifetimes together. Storing it under kScale
    // makes later calls find this one instead of appending a second, whose factors would multiply
    // with the first.
    scale->setParent(item);
    QQmlListReference list(item, "transform");
    list.append(scale);
    item->setProperty(kScale, QVariant::fromValue(scale));
    return scale;
}

} // namespace

// ---- Item -------------------------------------------------------------------------------------

Item::Item(QQuickItem* item) : item_(item) {}

// An item marked destroyed exists until the event loop deletes it, so the QPointer alone would
// still count it as alive.
bool Item::valid() const {
    return item_ && !item_->property(kDestroyed).toBool();
}

QQuickItem* Item::require() const {
    if (!valid())
        throw std::logic_error("Item handle is empty");
    return item_.data();
}

// A null item passes without an error, so a typed handle can be made from an empty one. The caller
// works out ok before this call, so that test has to cope with a null item itself.
QQuickItem* Item::requireKind(const char* kind, bool ok) const {
    if (!item_)
        return nullptr;
    if (!ok)
        throw std::runtime_error("Item " + describe(item_) + " is not a " + kind);
    return item_.data();
}

std::string Item::name() const {
    return ss(require()->objectName());
}
void Item::setName(const std::string& name) {
    require()->setObjectName(qs(name));
}

bool Item::visible() const {
    return ownFlag(require(), &QQuickItem::isVisible, &QQuickItem::setVisible);
}
void Item::setVisible(bool on) {
    require()->setVisible(on);
}
bool Item::visibleInTree() const {
    return require()->isVisible();
}

bool Item::interactable() const {
    return ownFlag(require(), &QQuickItem::isEnabled, &QQuickItem::setEnabled);
}
void Item::setInteractable(bool on) {
    require()->setEnabled(on);
}

// Takes the item's centre relative to the anchor point and flips y. In a 200 by 100 parent
// anchored at its centre, a 40 by 20 item at x 10, y 5 has its centre at (30, 15), which gives
// {-70, 35}. setAnchoredPosition() runs the same sum backwards.
Vec2 Item::anchoredPosition() const {
    QQuickItem* it = require();
    const Vec2 a = anchorPoint(it->parentItem());
    const double cx = it->x() + it->width() / 2;
    const double cy = it->y() + it->height() / 2;
    return {cx - a.x, -(cy - a.y)};
}

void Item::setAnchoredPosition(Vec2 p) {
    QQuickItem* it = require();
    clearAnchors(it);
    const Vec2 a = anchorPoint(it->parentItem());
    it->setX(a.x + p.x - it->width() / 2);
    it->setY(a.y - p.y - it->height() / 2);
}

Rect Item::rect() const {
    QQuickItem* it = require();
    return {-it->width() / 2, -it->height() / 2, it->width(), it->height()};
}

// Resizes about the centre, so the anchored position stays the same when the parent counts from a
// fixed point: an item 40 wide at x 10 that grows to 60 moves to x 0.
void Item::setSize(double w, double h) {
    QQuickItem* it = require();
    const double cx = it->x() + it->width() / 2;
    const double cy = it->y() + it->height() / 2;
    it->setSize(QSizeF(w, h));
    it->setX(cx - w / 2);
    it->setY(cy - h / 2);
    // The transform's origin is a fixed point in item coordinates and does not follow the size, so
    // it is moved to the new centre.
    if (QObject* s = scaleTransform(it, false)) {
        s->setProperty("origin", QVariant::fromValue(QVector3D(float(w / 2), float(h / 2), 0)));
    }
}
void Item::setWidth(double w) {
    setSize(w, require()->height());
}
void Item::setHeight(double h) {
    setSize(require()->width(), h);
}

// Both scales apply at once, so the result is their product. setLocalScale() keeps one of the two
// at 1, which makes this return what was set.
Vec2 Item::localScale() const {
    QQuickItem* it = require();
    const double s = it->scale();
    if (QObject* t = scaleTransform(it, false))
        return {s * t->property("xScale").toDouble(), s * t->property("yScale").toDouble()};
    return {s, s};
}

void Item::setLocalScale(Vec2 scale) {
    QQuickItem* it = require();
    it->setTransformOrigin(QQuickItem::Center);
    if (scale.x == scale.y) {
        it->setScale(scale.x);
        // An earlier unequal scale may have left a transform behind. It is set back to 1 rather
        // than removed, or its factors would multiply with the new uniform scale.
        if (QObject* t = scaleTransform(it, false)) {
            t->setProperty("xScale", 1.0);
            t->setProperty("yScale", 1.0);
        }
        return;
    }
    // The uniform factor has to be 1 here for the same reason: after {2, 2}, setting {1, -1} would
    // otherwise show as {2, -2}.
    it->setScale(1);
    QObject* t = scaleTransform(it, true);
    t->setProperty("origin", QVariant::fromValue(
                                 QVector3D(float(it->width() / 2), float(it->height() / 2), 0)));
    t->setProperty("xScale", scale.x);
    t->setProperty("yScale", scale.y);
}

// Qt counts clockwise as positive, so the sign is flipped both here and in setRotation().
double Item::rotation() const {
    return -require()->rotation();
}
void Item::setRotation(double degrees) {
    QQuickItem* it = require();
    it->setTransformOrigin(QQuickItem::Center);
    it->setRotation(-degrees);
}

Item Item::parent() const {
    return Item(require()->parentItem());
}

Item Item::findChild(const std::string& name) const {
    return Item(findDescendant(require(), qs(name)));
}

QQuickItem* Item::requireChild(const std::string& name) const {
    QQuickItem* c = findDescendant(require(), qs(name));
    if (!c)
        throw std::runtime_error("Item " + name + " not found in " + describe(item_));
    return c;
}

std::vector<Item> Item::children() const {
    std::vector<Item> out;
    for (QQuickItem* c : require()->childItems())
        if (!c->property(kDestroyed).toBool())
            out.emplace_back(c);
    return out;
}

// The mark comes first because hiding and detaching emit change signals, and handlers run by those
// should already find the handle empty. deleteLater() keeps the object alive until the code now
// running on it has returned.
void Item::destroy() {
    QQuickItem* it = require();
    it->setProperty(kDestroyed, true);
    it->setVisible(false);
    it->setParentItem(nullptr);
    it->deleteLater();
}

QQuickItem* Item::cloneRaw(const Item& parent) const {
    return cloneItem(require(), parent.require(), true);
}

// Maps through the scene, so the scales, rotations and positions of the item and its ancestors are
// all taken into account.
Vec2 Item::windowCenter() const {
    QQuickItem* it = require();
    const QPointF p = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    return {p.x(), p.y()};
}

std::vector<std::string> Item::tags() const {
    QVariant v = require()->property("tag");
    if (!v.isValid())
        return {};
    // A list held in a QML var property can arrive wrapped in a QJSValue, which has to be
    // unwrapped before its type can be tested.
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    QStringList words;
    if (v.metaType() == QMetaType::fromType<QString>())
        words = v.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    else
        for (const QString& w : v.toStringList())
            words << w.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<std::string> out;
    for (const QString& w : words)
        out.push_back(ss(w));
    return out;
}

// Matches whole words, with case counting, and reads the property again on each call, so a changed
// tag is seen at once.
bool Item::hasTag(const std::string& tag) const {
    const auto all = tags();
    return std::find(all.begin(), all.end(), tag) != all.end();
}

} // namespace fb

#include "ui.moc"
