#pragma once
// Whether a particle has reached the wall, through the placements the last draw captured.

#include "math/vecmath.h"

namespace spring {

/// How far the wall box is grown on every side for the test, model units.
constexpr double wallMargin = 0.4;

/// m (16 floats, OpenGL column-major) applied to (p, 1); the fourth row is not read and
/// nothing is divided by a homogeneous coordinate.
Vec3d transformPoint(Vec3d p, const float* m);

/// The inverse of the wall transform as last computed, and the wallMatrix it came from. The
/// draw rewrites wallMatrix once a frame while a step tests all twenty particles against it,
/// so the inverse is taken again only when the matrix's bits have changed. A cache only: a
/// fresh one gives the same inverse.
class WallInverse {
public:
    /// The inverse of wallMatrix (16 floats, column-major like it), or null while wallMatrix
    /// cannot be inverted.
    const float* of(const float* wallMatrix);

private:
    float of_[16] = {};
    float inverse_[16] = {};
    bool known_ = false;
    bool singular_ = false;
};

}  // namespace spring
