#include "model/wall_test.h"

#include <cstring>

#include "model/rendering.h"
#include "plugin/controls.h"
#include "plugin/host_services.h"

namespace spring {

Vec3d transformPoint(Vec3d p, const float* m) {
    const double h[4] = {p.x, p.y, p.z, 1.0};
    Vec3d result;
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;  // starting at +0.0 is part of the result: it turns -0.0 into +0.0
        for (int j = 0; j < 4; ++j) sum += static_cast<double>(m[4 * j + i]) * h[j];
        result[i] = sum;
    }
    return result;
}

namespace {

/// The inverse of the wall transform as last computed, and the wallMatrix it came from. The
/// draw rewrites wallMatrix once a frame while a step tests all twenty particles against it,
/// so the inverse is taken again only when the matrix's bits have changed.
struct WallInverse {
    float of[16] = {};
    float inverse[16] = {};  ///< column-major, like wallMatrix
    bool known = false;
    bool singular = false;
};
WallInverse wallInverse;

/// Null while wallMatrix cannot be inverted.
const float* inverseWallTransform() {
    WallInverse& w = wallInverse;
    if (w.known && std::memcmp(w.of, wallMatrix, sizeof w.of) == 0) return w.singular ? nullptr : w.inverse;
    std::memcpy(w.of, wallMatrix, sizeof w.of);
    w.known = true;
    // Row i of m is column i of the wall transform, so m is its transpose; read back
    // column-major, the inverse of m is the inverse of the wall transform.
    Mat4d m;
    for (int i = 0; i < 4; ++i)
        m[i] = Vec4d(wallMatrix[4 * i], wallMatrix[4 * i + 1], wallMatrix[4 * i + 2], wallMatrix[4 * i + 3]);
    Mat4d inverse;
    try {
        inverse = m.inverse();
    } catch (const SingularMatrix&) {
        w.singular = true;
        return nullptr;
    }
    w.singular = false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) w.inverse[4 * i + j] = static_cast<float>(inverse[i][j]);
    return w.inverse;
}

}  // namespace

bool hitsWall(Vec3d p) {
    const float* g = inverseWallTransform();
    if (!g) return false;  // nothing drawn yet: there is no wall to hit
    const Vec3d q = transformPoint(p, g);
    // Each size is read from the host only once the tests before it have passed.
    return -wallMargin < q.x && q.x < controlValue(control::wallWidth) + wallMargin &&
           -wallMargin < q.y && q.y < controlValue(control::wallLength) + wallMargin &&
           -wallMargin < q.z && q.z < controlValue(control::wallHeight) + wallMargin;
}

}  // namespace spring
