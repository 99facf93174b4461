/*
 * Inverts a 4 x 4 matrix by reducing a copy to the identity while a second matrix takes the same
 * row steps, and scales triples to unit length.
 */
#include "math/vecmath.h"

#include <cmath>

namespace spring {

Mat4d Mat4d::inverse() const {
    constexpr int n = 4;
    Mat4d a = *this;
    Mat4d b;
    for (int r = 0; r < n; ++r) {
        // A lower row takes the pivot only when strictly larger: ties keep the upper row.
        int p = r;
        for (int s = r + 1; s < n; ++s) {
            if (std::fabs(a[p][r]) < std::fabs(a[s][r])) p = s;
        }
        if (p != r) {
            swap(a[p], a[r]);
            swap(b[p], b[r]);
        }
        // The swap brought up the column's largest remaining magnitude, so zero here means no row
        // can serve as pivot.
        if (a[r][r] == 0.0) throw SingularMatrix();
        const double d = a[r][r];
        b[r] /= d;
        a[r] /= d;
        // Clears the column above the pivot too, so no back substitution follows.
        for (int s = 0; s < n; ++s) {
            if (s == r) continue;
            const double f = a[s][r];
            b[s] -= b[r] * f;
            a[s] -= a[r] * f;
        }
    }
    return b;
}

void normalize(double v[3]) {
    const double l = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    if (l == 0.0) return;
    v[0] = v[0] / l;
    v[1] = v[1] / l;
    v[2] = v[2] / l;
}

// out must not overlap a or b: their components are still read after out[0] is written.
void unitCross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
    normalize(out);
}

}  // namespace spring
