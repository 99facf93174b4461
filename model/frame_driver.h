#pragma once
// One frame (Ball::runFrame): aim, advance by the host's clock, light, draw.

#include "math/vecmath.h"

namespace spring {

/// Degrees per radian as the model has always used it: 180 / 3.141592, not 180 / pi.
constexpr double degreesPerRadian = 57.29579143313326;

/// The two turns with which the ball is drawn toward its end point.
struct Aim {
    /// Degrees about y that turn the ball's own z axis along the flight's horizontal part.
    double heading = 0.0;
    /// Degrees between the flight and the horizontal plane, 0 to 90.
    double elevation = 0.0;
};

/// The aim along a flight vector; both 0 for a zero one.
Aim aimAlong(const Vec3d& flight);

}  // namespace spring
