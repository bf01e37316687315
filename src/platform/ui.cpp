#include "platform/ui.hpp"

#include "common/handler_errors.hpp"

#include <QColor>
#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QVector3D>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace fb {
namespace {

// Carries one handler of a QML signal. Lives as a child of the item it listens to, so it goes
// with the item.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(QObject* owner, std::string where, std::function<void()> fn)
        : QObject(owner), where_(std::move(where)), fn_(std::move(fn)) {}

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

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}

const char* kDestroyed = "_fbDestroyed";
const char* kCloned = "_fbCloned";
const char* kScale = "_fbScale";

std::string describe(const QQuickItem* item) {
    const QString n = item->objectName();
    return n.isEmpty() ? std::string("<unnamed>") : ss(n);
}

Subscription connectSignal(QQuickItem* item, const char* signature, const std::string& where,
                           std::function<void()> fn) {
    const QMetaObject* mo = item->metaObject();
    const int index = mo->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
    if (index < 0)
        throw std::runtime_error("Item " + describe(item) + " has no signal " + signature);
    auto* relay = new Relay(item, where, std::move(fn));
    const QMetaObject& rmo = Relay::staticMetaObject;
    QObject::connect(item, mo->method(index), relay, rmo.method(rmo.indexOfSlot("fire()")));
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
    if (!parent || (parent->*get)())
        return (item->*get)();
    std::vector<QQuickItem*> chain;
    for (QQuickItem* p = parent; p; p = p->parentItem())
        chain.push_back(p);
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
        if (owner && owner->inherits("QQuickFlickable") &&
            owner->property("contentItem").value<QQuickItem*>() == parent)
            where = QStringLiteral("top");
    }
    const bool top = where.startsWith(QLatin1String("top"));
    const bool bottom = where.startsWith(QLatin1String("bottom"));
    const bool left = where.endsWith(QLatin1String("left"), Qt::CaseInsensitive);
    const bool right = where.endsWith(QLatin1String("right"), Qt::CaseInsensitive);
    return {left ? 0.0 : right ? w : w / 2, top ? 0.0 : bottom ? h : h / 2};
}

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

// The QML type name to instantiate for a copy of this object.
QString qmlTypeName(const QObject* o) {
    static const std::map<QString, QString> builtins = {
        {"QQuickItem", "Item"},
        {"QQuickRectangle", "Rectangle"},
        {"QQuickText", "Text"},
        {"QQuickImage", "Image"},
        {"QQuickTextInput", "TextInput"},
        {"QQuickMouseArea", "MouseArea"},
        {"QQuickFlickable", "Flickable"},
        {"QQuickColumn", "Column"},
        {"QQuickRow", "Row"},
        {"QQuickButton", "Button"},
        {"QQuickLabel", "Label"},
        {"QQuickTextField", "TextField"},
        {"QQuickComboBox", "ComboBox"},
        {"QQuickPane", "Pane"},
        {"QQuickFrame", "Frame"},
    };
    for (const QMetaObject* mo = o->metaObject(); mo; mo = mo->superClass()) {
        const QString cn = QString::fromLatin1(mo->className());
        for (const char* marker : {"_QMLTYPE_", "_QML_"}) {
            const int i = cn.indexOf(QLatin1String(marker));
            if (i > 0)
                return cn.left(i);
        }
        if (auto it = builtins.find(cn); it != builtins.end())
            return it->second;
    }
    return {};
}

QQmlComponent* cloneComponent(QQmlEngine* engine, const QUrl& base, const QString& type) {
    static std::map<std::tuple<QQmlEngine*, QString, QString>, QPointer<QQmlComponent>> cache;
    const auto key = std::make_tuple(engine, base.toString(), type);
    auto& slot = cache[key];
    if (slot)
        return slot;
    auto* comp = new QQmlComponent(engine, engine);
    // The app's own controls need only their module. A stock control is copied as a Basic
    // one: importing plain QtQuick.Controls would load a whole other style at the first copy.
    const bool own = type.startsWith(QLatin1String("Fb"));
    const QString src = QStringLiteral("import QtQuick\n%1import Fieldbook.Controls\n%2 {}\n")
                            .arg(own ? QString() : QStringLiteral("import QtQuick.Controls.Basic\n"),
                                 type);
    comp->setData(src.toUtf8(), base.resolved(QUrl(QStringLiteral("__fb_clone__.qml"))));
    if (comp->isError()) {
        const QString errors = comp->errorString();
        delete comp;
        throw std::runtime_error("Cannot copy an item of type " + ss(type) + ": " + ss(errors));
    }
    slot = comp;
    return comp;
}

const QSet<QString>& skippedProperties() {
    static const QSet<QString> s = {"parent",
                                    "objectName",
                                    "x",
                                    "y",
                                    "visible",
                                    "enabled",
                                    "focus",
                                    "state",
                                    "implicitWidth",
                                    "implicitHeight",
                                    "baselineOffset",
                                    "activeFocusOnTab"};
    return s;
}
const QSet<QString>& geometryProperties() {
    static const QSet<QString> s = {"width",         "height",   "contentWidth",
                                    "contentHeight", "contentX", "contentY"};
    return s;
}

// Copies every writable value property in which dst differs from src.
void copyLook(QQuickItem* src, QQuickItem* dst, bool geometry) {
    const QMetaObject* smo = src->metaObject();
    const QMetaObject* dmo = dst->metaObject();
    for (int i = 0; i < smo->propertyCount(); ++i) {
        const QMetaProperty p = smo->property(i);
        const QString name = QString::fromLatin1(p.name());
        if (!p.isReadable() || !p.isWritable() || skippedProperties().contains(name))
            continue;
        if (!geometry && geometryProperties().contains(name))
            continue;
        const QMetaType t = p.metaType();
        if ((t.flags() & QMetaType::PointerToQObject) || t.name() == QByteArray("QJSValue"))
            continue;
        const int di = dmo->indexOfProperty(p.name());
        if (di < 0)
            continue;
        const QMetaProperty dp = dmo->property(di);
        if (!dp.isWritable())
            continue;
        const QVariant v = p.read(src);
        if (v == dp.read(dst))
            continue;
        dp.write(dst, v);
    }
    if (geometry) {
        dst->setWidth(src->width());
        dst->setHeight(src->height());
    }
    dst->setVisible(ownFlag(src, &QQuickItem::isVisible, &QQuickItem::setVisible));
    dst->setEnabled(ownFlag(src, &QQuickItem::isEnabled, &QQuickItem::setEnabled));
}

QQuickItem* cloneItem(QQuickItem* src, QQuickItem* parent, bool root);

// Children declared together with src (in the same QML file, or copied along with it) are
// copied; children that src's own type makes are already in dst and only take over src's look.
void copyChildren(QQuickItem* src, QQuickItem* dst) {
    QQmlContext* srcContext = qmlContext(src);
    for (QQuickItem* c : src->childItems()) {
        if (c->property(kDestroyed).toBool())
            continue;
        const bool declaredWithSrc =
            c->property(kCloned).toBool() || (srcContext && qmlContext(c) == srcContext);
        if (declaredWithSrc) {
            cloneItem(c, dst, false);
            continue;
        }
        if (c->objectName().isEmpty())
            continue;
        QQuickItem* match = nullptr;
        for (QQuickItem* d : dst->childItems())
            if (d->objectName() == c->objectName())
                match = d;
        if (!match)
            match = findDescendant(dst, c->objectName());
        if (match) {
            copyLook(c, match, false);
            copyChildren(c, match);
        }
    }
}

QQuickItem* cloneItem(QQuickItem* src, QQuickItem* parent, bool root) {
    QQmlEngine* engine = qmlEngine(src);
    if (!engine)
        engine = qmlEngine(parent);
    if (!engine)
        throw std::runtime_error("Item " + describe(src) + " was not made by QML");
    const QString type = qmlTypeName(src);
    if (type.isEmpty())
        throw std::runtime_error("Cannot copy item " + describe(src) + " of an unknown type");
    QQmlContext* context = qmlContext(src) ? qmlContext(src) : engine->rootContext();
    QQmlComponent* comp = cloneComponent(engine, context->baseUrl(), type);
    QObject* obj = comp->beginCreate(context);
    auto* item = qobject_cast<QQuickItem*>(obj);
    if (!item) {
        delete obj;
        throw std::runtime_error("Cannot copy item " + describe(src) + ": " +
                                 ss(comp->errorString()));
    }
    item->setParent(parent);
    item->setParentItem(parent);
    comp->completeCreate();
    item->setProperty(kCloned, true);
    item->setObjectName(root ? src->objectName() + QStringLiteral("(Clone)") : src->objectName());
    copyLook(src, item, true);
    copyChildren(src, item);
    Item(item).setAnchoredPosition(Item(src).anchoredPosition());
    return item;
}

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
    scale->setParent(item);
    QQmlListReference list(item, "transform");
    list.append(scale);
    item->setProperty(kScale, QVariant::fromValue(scale));
    return scale;
}

} // namespace

// ---- Item -------------------------------------------------------------------------------------

Item::Item(QQuickItem* item) : item_(item) {}

bool Item::valid() const {
    return item_ && !item_->property(kDestroyed).toBool();
}

QQuickItem* Item::require() const {
    if (!valid())
        throw std::logic_error("Item handle is empty");
    return item_.data();
}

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

void Item::setSize(double w, double h) {
    QQuickItem* it = require();
    const double cx = it->x() + it->width() / 2;
    const double cy = it->y() + it->height() / 2;
    it->setSize(QSizeF(w, h));
    it->setX(cx - w / 2);
    it->setY(cy - h / 2);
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
        if (QObject* t = scaleTransform(it, false)) {
            t->setProperty("xScale", 1.0);
            t->setProperty("yScale", 1.0);
        }
        return;
    }
    it->setScale(1);
    QObject* t = scaleTransform(it, true);
    t->setProperty("origin", QVariant::fromValue(
                                 QVector3D(float(it->width() / 2), float(it->height() / 2), 0)));
    t->setProperty("xScale", scale.x);
    t->setProperty("yScale", scale.y);
}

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

Vec2 Item::windowCenter() const {
    QQuickItem* it = require();
    const QPointF p = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    return {p.x(), p.y()};
}

std::vector<std::string> Item::tags() const {
    QVariant v = require()->property("tag");
    if (!v.isValid())
        return {};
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

bool Item::hasTag(const std::string& tag) const {
    const auto all = tags();
    return std::find(all.begin(), all.end(), tag) != all.end();
}

// ---- Text -------------------------------------------------------------------------------------

Text::Text(QQuickItem* item) : Item(item) {
    requireKind("text", item && hasProperty(item, "text") && hasProperty(item, "color"));
}

std::string Text::text() const {
    return ss(require()->property("text").toString());
}
void Text::setText(const std::string& text) {
    require()->setProperty("text", qs(text));
}

Color Text::color() const {
    const QColor c = require()->property("color").value<QColor>();
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}
void Text::setColor(Color c) {
    require()->setProperty("color", QColor::fromRgbF(c.r, c.g, c.b, c.a));
}

// ---- Button -----------------------------------------------------------------------------------

Button::Button(QQuickItem* item) : Item(item) {
    requireKind("button", item && hasSignal(item, "clicked()"));
}

Subscription Button::onClick(std::function<void()> handler) const {
    QQuickItem* it = require();
    return connectSignal(it, "clicked()", "click " + describe(it), std::move(handler));
}

Text Button::captionText() const {
    return child<Text>("Text");
}
std::string Button::caption() const {
    return captionText().text();
}
void Button::setCaption(const std::string& text) {
    captionText().setText(text);
}

// ---- InputField -------------------------------------------------------------------------------

InputField::InputField(QQuickItem* item) : Item(item) {
    requireKind("input field",
                item && hasProperty(item, "readOnly") && hasSignal(item, "editingFinished()"));
}

std::string InputField::text() const {
    return ss(require()->property("text").toString());
}
void InputField::setText(const std::string& text) {
    require()->setProperty("text", qs(text));
}
bool InputField::readOnly() const {
    return require()->property("readOnly").toBool();
}
void InputField::setReadOnly(bool on) {
    require()->setProperty("readOnly", on);
}
void InputField::setNumericKeypad(bool secret) {
    Qt::InputMethodHints hints = Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText;
    if (secret)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase;
    require()->setProperty("inputMethodHints", static_cast<int>(hints));
}
bool InputField::numericKeypad() const {
    const int hints = require()->property("inputMethodHints").toInt();
    return (hints & Qt::ImhDigitsOnly) != 0;
}

Subscription InputField::onEndEdit(std::function<void(const std::string&)> handler) const {
    QQuickItem* it = require();
    QPointer<QQuickItem> weak(it);
    return connectSignal(it, "editingFinished()", "end of edit " + describe(it),
                         [weak, handler = std::move(handler)] {
                             if (weak)
                                 handler(ss(weak->property("text").toString()));
                         });
}

// ---- Dropdown ---------------------------------------------------------------------------------

Dropdown::Dropdown(QQuickItem* item) : Item(item) {
    requireKind("dropdown", item && hasProperty(item, "selectedIndex") &&
                                hasProperty(item, "model") && hasSignal(item, "optionPicked(int)"));
}

namespace {
void showSelected(QQuickItem* it) {
    const int count = static_cast<int>(it->property("model").toStringList().size());
    const int sel = it->property("selectedIndex").toInt();
    it->setProperty("currentIndex", sel >= 0 && sel < count ? sel : -1);
}
} // namespace

void Dropdown::clearOptions() {
    QQuickItem* it = require();
    it->setProperty("model", QStringList{});
    showSelected(it);
}

void Dropdown::addOption(const std::string& text) {
    addOptions({text});
}

void Dropdown::addOptions(const std::vector<std::string>& texts) {
    QQuickItem* it = require();
    QStringList list = it->property("model").toStringList();
    for (const auto& t : texts)
        list << qs(t);
    it->setProperty("model", list);
    showSelected(it);
}

std::vector<std::string> Dropdown::options() const {
    std::vector<std::string> out;
    for (const QString& s : require()->property("model").toStringList())
        out.push_back(ss(s));
    return out;
}

int Dropdown::selectedIndex() const {
    return require()->property("selectedIndex").toInt();
}

void Dropdown::setSelectedIndex(int index) {
    QQuickItem* it = require();
    const int count = static_cast<int>(it->property("model").toStringList().size());
    if (index >= count)
        index = count - 1;
    if (index < 0)
        index = 0;
    if (index == selectedIndex()) {
        showSelected(it);
        return;
    }
    it->setProperty("selectedIndex", index);
    showSelected(it);
    const QMetaObject* mo = it->metaObject();
    mo->method(mo->indexOfSignal("optionPicked(int)")).invoke(it, Q_ARG(int, index));
}

Subscription Dropdown::onValueChanged(std::function<void(int)> handler, bool reportNow) const {
    QQuickItem* it = require();
    QPointer<QQuickItem> weak(it);
    auto shared = std::make_shared<std::function<void(int)>>(std::move(handler));
    Subscription sub =
        connectSignal(it, "optionPicked(int)", "value change " + describe(it), [weak, shared] {
            if (weak)
                (*shared)(weak->property("selectedIndex").toInt());
        });
    if (reportNow) {
        const int current = selectedIndex();
        runGuarded(("value change " + describe(it)).c_str(), [&] { (*shared)(current); });
    }
    return sub;
}

// ---- Image ------------------------------------------------------------------------------------

Image::Image(QQuickItem* item) : Item(item) {
    requireKind("image", item && hasProperty(item, "source"));
}

bool Image::accepts(const Item& item) {
    return item.valid() && hasProperty(item.raw(), "source");
}

std::string Image::source() const {
    return ss(require()->property("source").toUrl().toString());
}
void Image::setSource(const std::string& url) {
    require()->setProperty("source", QUrl(qs(url)));
}
Item Image::liveLayer() const {
    return child("Live");
}

// ---- Scrollbar and ScrollView ------------------------------------------------------------------

Scrollbar::Scrollbar(QQuickItem* item) : Item(item) {
    requireKind("scroll bar",
                item && hasProperty(item, "position") && hasSignal(item, "positionChanged()"));
}

double Scrollbar::value() const {
    return require()->property("position").toDouble();
}

Subscription Scrollbar::onValueChanged(std::function<void(double)> handler) const {
    QQuickItem* it = require();
    QPointer<QQuickItem> weak(it);
    return connectSignal(it, "positionChanged()", "scroll " + describe(it),
                         [weak, handler = std::move(handler)] {
                             if (weak)
                                 handler(weak->property("position").toDouble());
                         });
}

namespace {
QQuickItem* viewportOf(QQuickItem* view) {
    for (QQuickItem* c : view->childItems())
        if (c->objectName() == QLatin1String("Viewport") && c->inherits("QQuickFlickable"))
            return c;
    return nullptr;
}
QQuickItem* directChild(QQuickItem* parent, const char* name) {
    for (QQuickItem* c : parent->childItems())
        if (c->objectName() == QLatin1String(name))
            return c;
    return nullptr;
}
} // namespace

ScrollView::ScrollView(QQuickItem* item) : Item(item) {
    requireKind("scroll view", item && viewportOf(item));
}

Item ScrollView::content() const {
    return Item(viewportOf(require())->property("contentItem").value<QQuickItem*>());
}
Scrollbar ScrollView::verticalScrollbar() const {
    return Scrollbar(directChild(require(), "Scrollbar Vertical"));
}
Scrollbar ScrollView::horizontalScrollbar() const {
    return Scrollbar(directChild(require(), "Scrollbar Horizontal"));
}
double ScrollView::contentHeight() const {
    return viewportOf(require())->property("contentHeight").toDouble();
}
void ScrollView::setContentHeight(double height) {
    viewportOf(require())->setProperty("contentHeight", height);
}

double ScrollView::viewportHeight() const {
    return viewportOf(require())->height();
}
double ScrollView::scrollOffset() const {
    return viewportOf(require())->property("contentY").toDouble();
}
Subscription ScrollView::onViewportChanged(std::function<void()> handler) const {
    QQuickItem* vp = viewportOf(require());
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto scrolled =
        std::make_shared<Subscription>(connectSignal(vp, "contentYChanged()", "scroll " +
                                                     describe(vp), [shared] { (*shared)(); }));
    auto resized =
        std::make_shared<Subscription>(connectSignal(vp, "heightChanged()", "resize " +
                                                     describe(vp), [shared] { (*shared)(); }));
    return Subscription([scrolled, resized] {
        scrolled->dispose();
        resized->dispose();
    });
}

ScrollView scrollViewOfContent(const Item& content) {
    if (!content.valid())
        return {};
    Item p = content.parent();
    if (!p.valid())
        return {};
    Item view = p.parent();
    if (!view.valid() || !viewportOf(view.raw()))
        return {};
    return ScrollView(view);
}

} // namespace fb

#include "ui.moc"
