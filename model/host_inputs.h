#pragma once
// What the model reads from outside itself: the user's controls and the host's clock, and
// the host's say in each Euler step where it directs the ball.

#include <cstdint>

#include "interface/spring_plugin.h"

namespace spring {

/// The model's window on its host. Every control and every time the model uses is read
/// through it at the moment it is needed; the model keeps no copy, so a value the user
/// changes is seen by the next read. The plug-in's adapter serves the host's services;
/// tests serve their own.
class HostInputs {
public:
    /// Control `index` (1 to 19) as the host holds it now.
    virtual double controlValue(std::int32_t index) = 0;
    /// The host's animation time now.
    virtual double currentTime() = 0;
    /// Whether the host directs the steps of this frame (directStep); asked once a frame.
    virtual bool directsSteps() { return false; }
    /// After an Euler step, while directsSteps(): the host may rewrite step.after.
    virtual void directStep(SpringStep& /*step*/) {}

protected:
    ~HostInputs() = default;
};

}  // namespace spring
