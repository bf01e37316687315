/*
 * Rebuilds a live QML item as a fresh instance of its type and then brings that instance in line
 * with the source. cloneItem drives the work: it derives a type name from the meta-object, creates
 * the instance through a cached component, copies differing properties with copyLook and hands the
 * children to copyChildren, which calls cloneItem again for those the type does not create itself.
 * Components are reused by later copies for as long as their engine lives. A missing engine, type
 * or instance ends the copy with a std::runtime_error.
 */
#include "platform/ui.hpp"
#include "platform/ui_detail.hpp"

#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>

#include <map>
#include <stdexcept>
#include <tuple>

// Copying an item: a new instance of its QML type with its look, and its children copied along
// (Item::cloneUnder).

namespace fb::ui_detail {
namespace {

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
    // Goes from the most derived class to its bases, so the nearest name wins: a QQuickTextField
    // gives TextField before its base QQuickTextInput is reached. An item class missing from the
    // table ends at its nearest listed base, at the latest Item.
    for (const QMetaObject* mo = o->metaObject(); mo; mo = mo->superClass()) {
        const QString cn = QString::fromLatin1(mo->className());
        for (const char* marker : {"_QMLTYPE_", "_QML_"}) {
            const int i = cn.indexOf(QLatin1String(marker));
            // The type name stands before the marker, so FbCard_QMLTYPE_7 gives FbCard. A marker
            // at index 0 would leave no name and is passed over.
            if (i > 0)
                return cn.left(i);
        }
        if (auto it = builtins.find(cn); it != builtins.end())
            return it->second;
    }
    return {};
}

QQmlComponent* cloneComponent(QQmlEngine* engine, const QUrl& base, const QString& type) {
    // The engine owns its components, so a QPointer goes null with it. An entry left by a dead
    // engine is then rebuilt, even if a new engine gets the same address.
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
    // The invented file name places the component in the directory of the source's file, so
    // neighbouring types and relative URLs resolve as they do there.
    comp->setData(src.toUtf8(), base.resolved(QUrl(QStringLiteral("__fb_clone__.qml"))));
    if (comp->isError()) {
        // The text is taken before the component is deleted. The slot stays null, so a later call
        // compiles again.
        const QString errors = comp->errorString();
        delete comp;
        throw std::runtime_error("Cannot copy an item of type " + ss(type) + ": " + ss(errors));
    }
    slot = comp;
    return comp;
}

const QSet<QString>& skippedProperties() {
    // visible and enabled read as effective values, which an ancestor can turn off; copyLook
    // carries the item's own flags instead. Name and position are set in cloneItem.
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
        // Children that the type makes itself keep the size their type gives them.
        if (!geometry && geometryProperties().contains(name))
            continue;
        const QMetaType t = p.metaType();
        // Copying an object pointer would leave both items sharing one object.
        if ((t.flags() & QMetaType::PointerToQObject) || t.name() == QByteArray("QJSValue"))
            continue;
        // Looked up by name, because the copy may be of a base type with other property indices or
        // without this property.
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
        // Set after the loop, since properties such as text can change the implicit size, and set
        // even when equal, which makes the size explicit.
        dst->setWidth(src->width());
        dst->setHeight(src->height());
    }
    dst->setVisible(ownFlag(src, &QQuickItem::isVisible, &QQuickItem::setVisible));
    dst->setEnabled(ownFlag(src, &QQuickItem::isEnabled, &QQuickItem::setEnabled));
}

// Children declared together with src (in the same QML file, or copied along with it) are
// copied; children that src's own type makes are already in dst and only take over src's look.
void copyChildren(QQuickItem* src, QQuickItem* dst) {
    QQmlContext* srcContext = qmlContext(src);
    for (QQuickItem* c : src->childItems()) {
        if (c->property(kDestroyed).toBool())
            continue;
        // A copy made at run time has a context of its own, so the context test alone would miss
        // it; the kCloned mark covers that case.
        const bool declaredWithSrc =
            c->property(kCloned).toBool() || (srcContext && qmlContext(c) == srcContext);
        if (declaredWithSrc) {
            cloneItem(c, dst, false);
            continue;
        }
        // Without a name there is no way to find the counterpart in dst.
        if (c->objectName().isEmpty())
            continue;
        QQuickItem* match = nullptr;
        for (QQuickItem* d : dst->childItems())
            if (d->objectName() == c->objectName())
                match = d;
        // Direct children come first; the deeper search helps when the type places the item
        // elsewhere in its tree.
        if (!match)
            match = findDescendant(dst, c->objectName());
        if (match) {
            copyLook(c, match, false);
            copyChildren(c, match);
        }
    }
}

} // namespace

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
    // setParent gives ownership, setParentItem the place in the scene. Both come before
    // completeCreate, so bindings and completion handlers that use the parent find it.
    item->setParent(parent);
    item->setParentItem(parent);
    comp->completeCreate();
    item->setProperty(kCloned, true);
    item->setObjectName(root ? src->objectName() + QStringLiteral("(Clone)") : src->objectName());
    copyLook(src, item, true);
    copyChildren(src, item);
    // copyLook leaves out x and y, so the position is carried over here, once the parent and size
    // are set.
    Item(item).setAnchoredPosition(Item(src).anchoredPosition());
    return item;
}

} // namespace fb::ui_detail
