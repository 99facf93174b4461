#include "model/wall_test.h"

#include <cstring>

#include "model/ball.h"
#include "model/controls.h"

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
    if (!g) return false;  // nothing drawn yet: there is no wall to hit
    const Vec3d q = transformPoint(p, g);
    // Each size is read from the host only once the tests before it have passed.
    return -wallMargin < q.x && q.x < host.controlValue(control::wallWidth) + wallMargin &&
           -wallMargin < q.y && q.y < host.controlValue(control::wallLength) + wallMargin &&
           -wallMargin < q.z && q.z < host.controlValue(control::wallHeight) + wallMargin;
}

}  // namespace spring
