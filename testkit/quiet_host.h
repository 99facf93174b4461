#pragma once
// A host that serves the controls and a clock and records nothing, so that calling it
// allocates nothing and costs next to nothing: for counting what the model itself allocates,
// and for timing it. It drives a Ball of its own. Shared by the allocation test and the
// benchmarks.

#include <array>
#include <cstdint>

#include "model/ball.h"
#include "model/controls.h"
#include "model/host_inputs.h"

namespace spring::testing {

struct QuietHost final : HostInputs {
    std::array<double, controlCount + 1> values{};  ///< by control index, 1 to controlCount
    double time = 0.0;
    Ball ball;

    double controlValue(std::int32_t index) override {
        return index >= 0 && index <= controlCount ? values[static_cast<std::size_t>(index)] : 0.0;
    }
    double currentTime() override { return time; }

    /// A fresh ball as a first init builds it, with the default controls; then `squash`
    /// set, so that the first step already sees it.
    void startShot(double squash) {
        values = {};
        for (const ModelControl& c : modelControls) values[static_cast<std::size_t>(c.index)] = c.defaultValue;
        time = 0.0;
        ball = Ball();
        ball.init(*this);
        values[control::squashMode] = squash;
    }

    /// Frame n of the shot at fps frames a second.
    void frame(int n, double fps = 60.0) {
        time = n / fps;
        ball.runFrame(*this);
    }
};

}  // namespace spring::testing
