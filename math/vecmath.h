#pragma once
// Small double-precision value types for positions, velocities, forces and placements.
// All arithmetic is IEEE double; sums of three products run left to right, (a + b) + c,
// because that order is part of every result downstream.

#include <cmath>
#include <cstddef>

namespace spring {

/// A point or direction in three dimensions: components x, y, z (index 0, 1, 2); zero by default.
struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3d() = default;
    constexpr Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const double& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3d& operator+=(const Vec3d& w) { x += w.x; y += w.y; z += w.z; return *this; }
    Vec3d& operator-=(const Vec3d& w) { x -= w.x; y -= w.y; z -= w.z; return *this; }
    Vec3d& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }

    double lengthSquared() const { return (x * x + y * y) + z * z; }
    double length() const { return std::sqrt(lengthSquared()); }
    /// The divisor is not tested: a zero vector gives NaN components.
    Vec3d normalized() const { Vec3d c = *this; c /= length(); return c; }
};

inline double dot(const Vec3d& a, const Vec3d& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec3d operator-(const Vec3d& v) { return {-v.x, -v.y, -v.z}; }
inline Vec3d operator+(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d operator-(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d operator*(const Vec3d& v, double s) { return {s * v.x, s * v.y, s * v.z}; }
inline Vec3d operator*(double s, const Vec3d& v) { return v * s; }
inline Vec3d operator/(const Vec3d& v, double s) { return {v.x / s, v.y / s, v.z / s}; }

/// Four doubles, components 0 to 3; the rows of a Mat4d. Zero by default.
struct Vec4d {
    double e[4] = {0.0, 0.0, 0.0, 0.0};

    constexpr Vec4d() = default;
    constexpr Vec4d(double a, double b, double c, double d) : e{a, b, c, d} {}

    constexpr double& operator[](int i) { return e[i]; }
    constexpr const double& operator[](int i) const { return e[i]; }

    Vec4d& operator-=(const Vec4d& w) { for (int i = 0; i < 4; ++i) e[i] -= w.e[i]; return *this; }
    Vec4d& operator/=(double s) { for (int i = 0; i < 4; ++i) e[i] /= s; return *this; }
};

inline Vec4d operator*(const Vec4d& v, double s) { return {s * v[0], s * v[1], s * v[2], s * v[3]}; }
inline Vec4d operator*(double s, const Vec4d& v) { return v * s; }
inline void swap(Vec4d& a, Vec4d& b) { Vec4d t = a; a = b; b = t; }

/// Raised by Mat4d::inverse when a pivot is exactly zero. Carries nothing.
class SingularMatrix {};

/// A 4 x 4 matrix as four rows: element [i][j] is row i, column j. The identity by default.
/// OpenGL's 16-float arrays are the transpose of this layout (column-major).
struct Mat4d {
    Vec4d rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    constexpr Mat4d() = default;
    constexpr Mat4d(const Vec4d& r0, const Vec4d& r1, const Vec4d& r2, const Vec4d& r3)
        : rows{r0, r1, r2, r3} {}

    constexpr Vec4d& operator[](int i) { return rows[i]; }
    constexpr const Vec4d& operator[](int i) const { return rows[i]; }

    /// Gauss-Jordan with partial pivoting; throws SingularMatrix on an exactly zero pivot.
    Mat4d inverse() const;
};

/// Scales v (x, y, z) to unit length in place; a triple of length exactly zero is left as it is.
void normalize(double v[3]);
/// out = a x b, then normalize(out).
void unitCross(const double a[3], const double b[3], double out[3]);

}  // namespace spring
