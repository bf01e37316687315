#include "platform/clock.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fb {
namespace {
// Steps are due when the physics clock would not pass the frame clock; the tolerance absorbs
// the rounding of summed frame durations (fifty frames of 0.02 s make fifty steps).
constexpr double kDueTolerance = 1e-9;
// Even with a large time scale a frame never runs more steps than this.
constexpr int kMaxStepsPerFrame = 100;
} // namespace

void Clock::setFixedDeltaTime(double seconds) {
    if (!(seconds > 0))
        throw std::invalid_argument("fixed step must be positive");
    fixedDeltaTime_ = seconds;
}

void Clock::setTimeScale(double scale) {
    if (!(scale >= 0))
        throw std::invalid_argument("time scale must not be negative");
    timeScale_ = scale;
}

void Clock::setMaximumDeltaTime(double seconds) {
    if (!(seconds > 0))
        throw std::invalid_argument("maximum frame time must be positive");
    maximumDeltaTime_ = seconds;
}

int Clock::beginFrame(double realSeconds) {
    realSeconds = std::max(0.0, realSeconds);
    ++frameCount_;
    unscaledDeltaTime_ = realSeconds;
    unscaledTime_ += realSeconds;
    deltaTime_ = std::min(realSeconds, maximumDeltaTime_) * timeScale_;
    time_ += deltaTime_;

    const double due = std::floor((time_ - fixedTime_) / fixedDeltaTime_ + kDueTolerance);
    int steps = due > 0 ? static_cast<int>(std::min<double>(due, kMaxStepsPerFrame)) : 0;
    if (due > kMaxStepsPerFrame) {
        // Drop the backlog rather than carry it into the next frames.
        fixedTime_ = time_ - kMaxStepsPerFrame * fixedDeltaTime_;
    }
    return steps;
}

void Clock::beginFixedStep() {
    fixedTime_ += fixedDeltaTime_;
    ++fixedStepCount_;
}

} // namespace fb
