#include "support/pump.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace fb::test {
namespace {

// Runs one round of the event loop, waiting at most about one tick for something to happen.
// The tick timer wakes the loop so conditions set by other threads are seen promptly.
void pumpOnce(QTimer& tick) {
    if (!tick.isActive())
        tick.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // deleteLater() objects are only freed by a running event loop; we are outside one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool pumpUntil(const std::function<bool()>& cond, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.setInterval(5);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        pumpOnce(tick);
    }
    return true;
}

void pumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    QTimer tick;
    tick.setInterval(std::max(1, std::min(5, ms)));
    while (!deadline.hasExpired())
        pumpOnce(tick);
}

} // namespace fb::test
