#pragma once

// Waiting in tests without blind sleeps: the Qt event loop runs while we wait, so timers,
// network replies and queued calls make progress.

#include <functional>

namespace fb::test {

// Processes Qt events until cond() is true or timeoutMs has passed. Returns cond()'s last value.
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 5000);

// Processes Qt events for ms milliseconds.
void pumpFor(int ms);

} // namespace fb::test
