#pragma once

// Wakes the loop of every live scene to full rate for a moment, from code that knows nothing of
// scenes (a network answer arriving, for example), so per-frame work reacts at once instead of
// at the idle pace. Main thread only.

#include "common/subscription.hpp"

#include <functional>

namespace fb {

void wakeFrames();

// For the loops themselves: wakeFrames() calls wake while the handle lives.
[[nodiscard]] Subscription addFrameWaker(std::function<void()> wake);

} // namespace fb
