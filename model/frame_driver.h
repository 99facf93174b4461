#pragma once
// One frame: aim, advance by the host's clock, light, draw.

#include "math/vecmath.h"

namespace spring {

/// End point minus start point, rewritten every frame.
extern Vec3d flightVector;
/// Degrees about y that turn the ball's own z axis along the horizontal part of the flight.
extern double heading;
/// Degrees between the flight and the horizontal plane, 0 to 90.
extern double elevation;

/// Degrees per radian as the model has always used it: 180 / 3.141592, not 180 / pi.
constexpr double degreesPerRadian = 57.29579143313326;

/// Sets heading and elevation from a flight vector.
void aimAlong(const Vec3d& flight);

/// The longest Euler step the ball can take from its present shape without diverging: 0.05
/// at most, shorter while it is firm and deformed. A frame integrates its advance as equal
/// steps no longer than this; an advance that would take more than 1200 of them is cut to
/// 1200 steps of this length.
double stepLimit();

/// Runs one frame on the current OpenGL context; does nothing before the ball is built.
void runFrame();

}  // namespace spring
