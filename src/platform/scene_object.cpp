/*
 * Loads QML canvases for scene objects and turns an object's position, size and scale into the
 * geometry of its root item. The setters for position and scale store the value and call place(),
 * which works out the geometry afresh from the stored fields; a size change comes back to place()
 * through the item's own signals. Constructors register the object with the scene, and the
 * destructor takes it out again.
 */
#include "platform/scene.hpp"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <stdexcept>

namespace fb {
namespace {

// A leading ":/" is Qt's resource form, so ":/ui/a.qml" becomes "qrc:/ui/a.qml". Other text is
// taken as a file path, a relative one resolved against the working directory.
QUrl toUrl(const std::string& source) {
    const QString s = QString::fromStdString(source);
    if (s.startsWith(QLatin1String("qrc:")) || s.startsWith(QLatin1String("file:")))
        return QUrl(s);
    if (s.startsWith(QLatin1String(":/")))
        return QUrl(QLatin1String("qrc") + s);
    return QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath());
}

} // namespace

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
    scene.add(this);
}

SceneObject::SceneObject(Scene& scene, std::string name, const std::string& qmlSource,
                         CanvasSpace space)
    : scene_(&scene), name_(std::move(name)), space_(space) {
    QQmlComponent comp(&scene.engine(), toUrl(qmlSource), QQmlComponent::PreferSynchronous);
    if (comp.isError() || !comp.isReady())
        throw std::runtime_error("Cannot load " + qmlSource + ": " +
                                 comp.errorString().toStdString());
    QObject* obj = comp.beginCreate(scene.engine().rootContext());
    auto* root = qobject_cast<QQuickItem*>(obj);
    if (!root) {
        delete obj;
        throw std::runtime_error("Cannot load " + qmlSource + ": the root is not an item");
    }
    QQuickItem* layer = space == CanvasSpace::World ? scene.world_ : scene.overlay_;
    // Parents are set between beginCreate and completeCreate, so the canvas already sits in its
    // layer when its Component.onCompleted handlers run.
    root->setParent(layer);
    root->setParentItem(layer);
    comp.completeCreate();
    if (name_.empty())
        name_ = root->objectName().toStdString();
    root->setObjectName(QString::fromStdString(name_));
    canvas_ = Item(root);
    tags_ = canvas_.tags();
    // The root is also the context of both connections, so the destructor can cut them with one
    // disconnect before the captured object is gone.
    QObject::connect(root, &QQuickItem::widthChanged, root, [this] { place(); });
    QObject::connect(root, &QQuickItem::heightChanged, root, [this] { place(); });
    place();
    // Registered last, so a file that fails to load leaves no pointer in the scene.
    scene.add(this);
}

SceneObject::~SceneObject() {
    if (scene_)
        scene_->remove(this);
    if (QQuickItem* c = canvas_.raw()) {
        QObject::disconnect(c, nullptr, c, nullptr);
        if (scene_ && scene_->iterating_ > 0)
            canvas_.destroy();
        else
            delete c;
    }
}

Scene& SceneObject::scene() const {
    if (!scene_)
        throw std::logic_error("Object " + name_ + " has outlived its scene");
    return *scene_;
}

bool SceneObject::hasTag(const std::string& tag) const {
    return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

void SceneObject::addTag(const std::string& tag) {
    if (!hasTag(tag))
        tags_.push_back(tag);
}

void SceneObject::setActive(bool on) {
    active_ = on;
    if (canvas_.valid())
        canvas_.setVisible(on);
}

void SceneObject::setPosition(Vec3 p) {
    position_ = p;
    place();
}

Rect SceneObject::rect() const {
    if (!canvas_.valid())
        return {};
    return canvas_.rect();
}

void SceneObject::setRectSize(double width, double height) {
    if (QQuickItem* c = canvas_.raw())
        c->setSize(QSizeF(width, height)); // re-placed by the size signals
}

void SceneObject::setLocalScale(double s) {
    scale_ = s;
    place();
}

void SceneObject::setStretchToViewAspect(bool on) {
    QQuickItem* c = canvas_.raw();
    if (!c || space_ != CanvasSpace::World)
        return;
    // Only the change from off to on records the reference size; a repeated call while on would
    // otherwise record the stretched size.
    if (on && !stretch_) {
        naturalWidth_ = c->width();
        naturalHeight_ = c->height();
    }
    if (!on && stretch_)
        c->setSize(QSizeF(naturalWidth_, naturalHeight_));
    stretch_ = on;
    if (on && scene_)
        scene_->stretchCanvases();
}

bool SceneObject::hasCanvas() const {
    return canvas_.valid();
}
Item SceneObject::canvas() const {
    return canvas_;
}

Item SceneObject::tryFind(const std::string& itemName) const {
    if (!canvas_.valid())
        return {};
    return canvas_.findChild(itemName);
}

QQuickItem* SceneObject::requireItem(const std::string& itemName) const {
    Item found = tryFind(itemName);
    if (!found.valid())
        throw std::runtime_error("Item " + itemName + " not found in " + name_);
    return found.raw();
}

void SceneObject::place() {
    QQuickItem* c = canvas_.raw();
    if (!c)
        return;
    if (space_ == CanvasSpace::Overlay) {
        c->setTransformOrigin(QQuickItem::TopLeft);
        c->setPosition(QPointF(0, 0));
        if (scene_ && scene_->root_) {
            const double k = scene_->overlayScale();
            c->setScale(k);
            // The size signals call place() again, which ends because setting an unchanged size
            // emits nothing. With a 1080 x 2400 view and the default reference, k is min(2, 2.5) =
            // 2 and the canvas becomes 540 x 1200.
            c->setSize(QSizeF(scene_->root_->width() / k, scene_->root_->height() / k));
        }
        return;
    }
    c->setTransformOrigin(QQuickItem::Center);
    c->setX(position_.x - c->width() / 2);
    // World y points up and item y down, hence the sign. A 540 x 960 canvas at (0, 100) gets x =
    // -270 and y = -100 - 480 = -580, so its centre lies at item y -100.
    c->setY(-position_.y - c->height() / 2);
    c->setScale(scale_);
}

} // namespace fb
