#include "platform/tap_guard.hpp"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace fb {

namespace {

bool takesPresses(const QQuickItem* item) {
    return (item->acceptedMouseButtons() & Qt::LeftButton) || item->acceptTouchEvents();
}

// What a player presses: buttons, drop-downs and input fields. A disabled container (a scroll
// view shown over a list, say) keeps letting presses through, and so do its scroll bars.
bool isControl(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
           item->inherits("QQuickTextInput");
}

struct Hit {
    // The topmost disabled control under the point, above every item that would take it.
    QQuickItem* disabled = nullptr;
    // The item Qt would give the press to.
    QQuickItem* receiver = nullptr;
};

// Walks the items under the point from the top down, in the order Qt offers them a press.
void walk(QQuickItem* item, const QPointF& at, Hit& hit) {
    if (!item->isVisible())
        return;
    const QPointF local = item->mapFromScene(at);
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return;
    // Later siblings and higher z come first, as they are drawn on top.
    QList<QQuickItem*> order = item->childItems();
    std::stable_sort(order.begin(), order.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        walk(*it, at, hit);
        if (hit.receiver)
            return;
    }
    if (!inside || !takesPresses(item))
        return;
    if (item->isEnabled())
        hit.receiver = item;
    else if (!hit.disabled && isControl(item))
        hit.disabled = item;
}

} // namespace

bool pressLandsOnDisabledControl(QQuickWindow* window, const QPointF& at) {
    if (!window || !window->contentItem())
        return false;
    Hit hit;
    walk(window->contentItem(), at, hit);
    if (!hit.disabled)
        return false;
    // A container of the control (a scroll view, say) may still have the press.
    return !(hit.receiver && hit.receiver->isAncestorOf(hit.disabled));
}

} // namespace fb
