#pragma once
// A host that serves the controls and a clock and records nothing, so that calling it
// allocates nothing and costs next to nothing: for counting what the model itself allocates,
// and for timing it. Shared by the allocation test and the benchmarks.

#include <array>
#include <cstdint>
#include <cstring>

#include "model/ball_behaviour.h"
#include "model/frame_driver.h"
#include "model/rendering.h"
#include "plugin/controls.h"
#include "plugin/spring_plugin.h"

namespace spring::testing {

struct QuietHost {
    static constexpr std::int32_t id = 7;
    static inline std::array<double, 20> values{};  ///< by control index, 1 to 19
    static inline double time = 0.0;

    static void addControl(std::int32_t index, const char*, float, float, float, float defaultValue) {
        if (index >= 0 && index < 20) values[static_cast<std::size_t>(index)] = defaultValue;
    }
    static double getControlValue(std::int32_t, std::int32_t index) {
        return index >= 0 && index < 20 ? values[static_cast<std::size_t>(index)] : 0.0;
    }
    static double currentTime() { return time; }

    /// A fresh ball with the default controls and everything the model keeps between shots
    /// back at its load values; then `zindral` set, so that the first step already sees it.
    /// False if init failed.
    static bool startShot(double zindral) {
        patchControl(0, &addControl, 0, 0, &getControlValue, 0, 0, &currentTime, 0, 0);
        assignID(id);
        ballBehaviour = BallBehaviour{};
        std::memset(ballMatrix, 0, sizeof ballMatrix);
        std::memset(wallMatrix, 0, sizeof wallMatrix);
        flightVector = Vec3d();
        heading = elevation = 0.0;
        time = 0.0;
        if (!init()) return false;
        values[control::zindral] = zindral;
        return true;
    }

    /// Frame n of a shot at fps frames a second.
    static void frame(int n, double fps = 60.0) {
        time = n / fps;
        redraw_driver(id, 0);
    }
};

}  // namespace spring::testing
