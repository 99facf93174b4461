#include "model/wall_contact.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/ball.h"
#include "model/controls.h"

namespace spring {

const float* WallInverse::of(const float* wallMatrix) {
    if (known_ && std::memcmp(of_, wallMatrix, sizeof of_) == 0) return singular_ ? nullptr : inverse_;
    std::memcpy(of_, wallMatrix, sizeof of_);
    known_ = true;
    // Row i of m is column i of the wall transform, so m is its transpose; read back
    // column-major, the inverse of m is the inverse of the wall transform.
    Mat4d m;
    for (int i = 0; i < 4; ++i)
        m[i] = Vec4d(wallMatrix[4 * i], wallMatrix[4 * i + 1], wallMatrix[4 * i + 2], wallMatrix[4 * i + 3]);
    Mat4d inverse;
    try {
        inverse = m.inverse();
    } catch (const SingularMatrix&) {
        singular_ = true;
        return nullptr;
    }
    singular_ = false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inverse_[4 * i + j] = static_cast<float>(inverse[i][j]);
    return inverse_;
}

bool Ball::hitsWall(Vec3d p, HostInputs& host) {
    const float* g = wallInverse.of(wallMatrix);
    return g && insideWall(transformPoint(p, g), host);  // nothing drawn yet: no wall to hit
}

namespace {

/// The largest absolute row sum of m's linear part (its norm on the largest coordinate) and
/// the largest absolute translation.
struct MatrixSize {
    double rows = 0.0, translation = 0.0;
    explicit MatrixSize(const float* m) {
        for (int i = 0; i < 3; ++i) {
            double row = 0.0;
            for (int j = 0; j < 3; ++j) row += std::fabs(static_cast<double>(m[4 * j + i]));
            rows = std::max(rows, row);
            translation = std::max(translation, std::fabs(static_cast<double>(m[12 + i])));
        }
    }
};

}  // namespace

bool shortOfWall(const Particle* const* points, int count, const float* ball, const float* wall) {
    if (count <= 0) return true;
    // Along the wall's x a point p comes out at g . p + x0, g being row x of the two linear
    // parts' product and x0 the same for every point, in exact arithmetic; so the farthest
    // point is the one farthest along g, and it comes out at q(first).x + the difference of
    // the two along g. The guard covers the rounding of g, of the products along it and of
    // the two transforms: each rounds a sum of four products, each coordinate by at most a few
    // units in the last place of the sum of its terms' sizes, which the guard's terms bound;
    // 1e-12 of them covers all of it a hundred times over.
    double g[3], terms = 0.0;
    for (int j = 0; j < 3; ++j) {
        g[j] = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double t = static_cast<double>(wall[4 * k]) * static_cast<double>(ball[4 * j + k]);
            g[j] += t;
            terms += std::fabs(t);
        }
    }
    const Vec3d& first = points[0]->position;
    const double along = (g[0] * first.x + g[1] * first.y) + g[2] * first.z;
    // Two of each running maximum, even and odd points apart, so that they do not wait on each
    // other; a NaN would pass through the comparisons unseen, hence `finite`.
    double farthest[2] = {along, along}, size[2] = {0.0, 0.0};
    bool finite = true;
    for (int i = 0; i < count; ++i) {
        const Vec3d& p = points[i]->position;
        const double x = (g[0] * p.x + g[1] * p.y) + g[2] * p.z;
        const double m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        double& f = farthest[i & 1];
        double& z = size[i & 1];
        f = x > f ? x : f;
        z = m > z ? m : z;
        finite &= m <= std::numeric_limits<double>::max();
    }
    if (!finite) return false;
    const double most = std::max(farthest[0], farthest[1]), extent = std::max(size[0], size[1]);
    const MatrixSize b(ball), w(wall);
    const double placed = b.rows * extent + b.translation;
    const double guard = 1e-12 * ((terms + 3 * (std::fabs(g[0]) + std::fabs(g[1]) + std::fabs(g[2]))) * extent +
                                  w.rows * placed + w.translation + 1);
    const Vec3d q = transformPoint(transformPoint(first, ball), wall);
    return q.x + (most - along) + guard <= -wallMargin;  // false for NaN
}

bool insideWall(const Vec3d& q, HostInputs& host) {
    // Each size is read from the host only once the tests before it have passed.
    return -wallMargin < q.x && q.x < host.controlValue(control::wallWidth) + wallMargin &&
           -wallMargin < q.y && q.y < host.controlValue(control::wallLength) + wallMargin &&
           -wallMargin < q.z && q.z < host.controlValue(control::wallHeight) + wallMargin;
}

}  // namespace spring
