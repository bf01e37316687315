#pragma once

// Qt hands a press on a disabled control to whatever lies under it, as if the control were not
// there: a greyed-out button over another one would run the one below. On a phone a button
// that cannot be used still covers what is under it, so such a press goes nowhere.

class QPointF;
class QQuickWindow;

namespace fb {

// Whether a press at this point of the window (its own coordinates) lands on a disabled
// button, drop-down or input field and would otherwise reach something under it other than the control's own
// containers (a list the control sits in still scrolls from a press on it).
bool pressLandsOnDisabledControl(QQuickWindow* window, const QPointF& at);

} // namespace fb
