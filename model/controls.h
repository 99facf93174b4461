#pragma once
// The nineteen sliders through which the user steers the ball.

#include <array>
#include <cstdint>

namespace spring {

/// One row of the control table; the numbers are single precision, as the host takes them.
struct ModelControl {
    std::int32_t index;
    const char* label;
    float min;
    float max;
    float step;
    float defaultValue;
};

/// How many controls the model registers, indices 1 to controlCount.
constexpr std::int32_t controlCount = 19;

/// In registration order; index i + 1 is row i.
extern const std::array<ModelControl, controlCount> modelControls;

/// Control indices by name, so that the reading code says what it reads. squashMode is the
/// firm/squash switch, registered as "zindral": exactly 0 is firm mode, anything else squash.
namespace control {
enum : std::int32_t {
    startX = 1, startY, startZ, endX, endY, endZ,
    wallX, wallY, wallZ, wallRotate, wallWidth, wallLength, wallHeight,
    velocityZ, squashMode, backPosition, backTime, backInterval, bounce,
};
}

/// The registered default of control `index`, widened to double; 0.0 outside 1 to 19.
double controlDefault(std::int32_t index);

}  // namespace spring
