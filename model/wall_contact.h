#pragma once
// Whether a particle has reached the wall, through the placements the last draw captured.

#include "math/vecmath.h"
#include "model/host_inputs.h"
#include "physics/particle.h"

namespace spring {

/// How far the wall box is grown on every side for the test, model units.
constexpr double wallMargin = 0.4;

/// m (16 floats, OpenGL column-major) applied to (p, 1); the fourth row is not read and
/// nothing is divided by a homogeneous coordinate.
inline Vec3d transformPoint(Vec3d p, const float* m) {
    // Each sum starts at +0.0, which is part of the result: it turns -0.0 into +0.0.
    const auto row = [&](int i) {
        return (((0.0 + static_cast<double>(m[i]) * p.x) + static_cast<double>(m[4 + i]) * p.y) +
                static_cast<double>(m[8 + i]) * p.z) +
               static_cast<double>(m[12 + i]) * 1.0;
    };
    return {row(0), row(1), row(2)};
}

/// Whether q, in the wall's own frame, lies strictly inside the wall box grown by wallMargin;
/// the box's sizes are the host's controls.
bool insideWall(const Vec3d& q, HostInputs& host);

/// Whether every one of `count` particles' positions, placed by `ball` (to model space) and then by `wall`
/// (the wall transform's inverse), is sure to come out at or below -wallMargin along the
/// wall's own x, as transformPoint computes it: the wall test then fails for each at its
/// first comparison, before any size is read. Told from the first point's transforms and the
/// others' distances from it along the wall's x, with a guard for the rounding; false
/// whenever that cannot tell.
bool shortOfWall(const Particle* const* points, int count, const float* ball, const float* wall);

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
