#pragma once
// Whether a particle has reached the wall, through the placements the last draw captured.

#include "math/vecmath.h"

namespace spring {

/// How far the wall box is grown on every side for the test, model units.
constexpr double wallMargin = 0.4;

/// m (16 floats, OpenGL column-major) applied to (p, 1); the fourth row is not read and
/// nothing is divided by a homogeneous coordinate.
Vec3d transformPoint(Vec3d p, const float* m);

/// True when the model-space point p lies strictly inside the wall box grown by wallMargin.
/// False while wallMatrix cannot be inverted, that is before the first draw.
bool hitsWall(Vec3d p);

}  // namespace spring
