#pragma once

// The engine's clocks. One frame advances the frame clock by the frame's duration (scaled by
// the time scale, the real duration capped by maximumDeltaTime so that a stall cannot make the
// physics steps spiral), then runs every fixed step that has come due: the physics clock
// advances in whole steps of fixedDeltaTime and never passes the frame clock.

#include <cstdint>

namespace fb {

class Clock {
public:
    // Scaled time at the current frame, in seconds since the scene began.
    double time() const { return time_; }
    // Scaled duration of the current frame.
    double deltaTime() const { return deltaTime_; }
    // Real time since the scene began and the real duration of the current frame.
    double unscaledTime() const { return unscaledTime_; }
    double unscaledDeltaTime() const { return unscaledDeltaTime_; }

    // Physics time: the time of the fixed step that is running, or of the last one that ran.
    double fixedTime() const { return fixedTime_; }
    // Length of one fixed step (a setting; 0.02 s unless changed).
    double fixedDeltaTime() const { return fixedDeltaTime_; }
    void setFixedDeltaTime(double seconds);

    // Multiplies the passage of frame and physics time; 1 is real time, 0 pauses both.
    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale);

    // The longest real frame duration that counts; longer frames are cut to it.
    double maximumDeltaTime() const { return maximumDeltaTime_; }
    void setMaximumDeltaTime(double seconds);

    // Frames begun and fixed steps run since the scene began.
    std::int64_t frameCount() const { return frameCount_; }
    std::int64_t fixedStepCount() const { return fixedStepCount_; }

    // Engine side. beginFrame advances the frame clock by a real duration and returns how many
    // fixed steps are now due; the engine then calls beginFixedStep() before each of them.
    int beginFrame(double realSeconds);
    void beginFixedStep();

private:
    double time_ = 0;
    double deltaTime_ = 0;
    double unscaledTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double fixedTime_ = 0;
    double fixedDeltaTime_ = 0.02;
    double timeScale_ = 1;
    double maximumDeltaTime_ = 0.25;
    std::int64_t frameCount_ = 0;
    std::int64_t fixedStepCount_ = 0;
};

} // namespace fb
