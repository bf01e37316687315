#pragma once

// Lets a stack that runs on the scene's clock (the simulator) deliver its callbacks: once per
// frame, before the objects created after it step.

#include "platform/ble/ble.hpp"
#include "platform/scene.hpp"

#include <memory>

namespace fb::ble {

class StackDriver : public SceneObject {
public:
    StackDriver(Scene& scene, std::shared_ptr<BleCentral> stack)
        : SceneObject(scene, "BleStack"), stack_(std::move(stack)) {}

    void Update() override {
        if (stack_)
            stack_->pump(scene().clock().unscaledTime());
    }
    // The simulator's events are timed in tenths of seconds and more; they may wait for the
    // resting loop's next frame.
    bool WantsFrames() const override { return false; }

private:
    std::shared_ptr<BleCentral> stack_;
};

} // namespace fb::ble
