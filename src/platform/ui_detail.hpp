#pragma once

// What the typed handles share inside the platform: text conversions, the marks the handles
// leave on items, and the signal relay. Not for screens.

#include "common/subscription.hpp"

#include <QQuickItem>
#include <QString>

#include <functional>
#include <string>

namespace fb::ui_detail {

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string ss(const QString& s) {
    return s.toStdString();
}

// Dynamic properties the handles set on items.
inline constexpr const char* kDestroyed = "_fbDestroyed"; // destroy() was called
inline constexpr const char* kCloned = "_fbCloned";       // made by cloneUnder
inline constexpr const char* kScale = "_fbScale";         // the Scale transform of setLocalScale

// The item's name for messages ("<unnamed>" when it has none).
std::string describe(const QQuickItem* item);
// Runs fn (guarded, as `where`) on every emission of the item's signal until the handle goes.
// Throws when the item has no such signal.
Subscription connectSignal(QQuickItem* item, const char* signature, const std::string& where,
                           std::function<void()> fn);
bool hasProperty(const QObject* o, const char* name);
bool hasSignal(const QObject* o, const char* sig);
// The item's own visibility or enabled flag, whatever its ancestors say.
bool ownFlag(QQuickItem* item, bool (QQuickItem::*get)() const, void (QQuickItem::*set)(bool));
// First descendant of this name that is not being destroyed, depth first.
QQuickItem* findDescendant(QQuickItem* root, const QString& name);
// A copy of src under parent (see Item::cloneUnder); root names it "<name>(Clone)".
QQuickItem* cloneItem(QQuickItem* src, QQuickItem* parent, bool root);

} // namespace fb::ui_detail
