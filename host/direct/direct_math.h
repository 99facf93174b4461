#pragma once
// The director's small geometry: a point or direction of three doubles and an affine map
// (a 3 x 3 matrix of rows and a translation), as value types. Every sum is written out in a
// fixed order: the results are part of the shot's bits.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace spring::host {

/// x, y, z; zero by default.
struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
    double operator[](int k) const { return k == 0 ? x : k == 1 ? y : z; }
    double& operator[](int k) { return k == 0 ? x : k == 1 ? y : z; }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double lengthSquared(const Vec3& a) { return dot(a, a); }
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
/// a scaled to length 1; zero for zero.
inline Vec3 unit(const Vec3& a) {
    const double l = length(a);
    return l > 0.0 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{};
}

/// p -> m p + t; m[i][j] is row i, column j. The identity by default.
struct Affine {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t;

    Vec3 rotate(const Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Vec3 operator()(const Vec3& p) const { return rotate(p) + t; }

    /// OpenGL's column-major 16 floats (row r, column c at 4c + r), widened; the last row is
    /// taken for (0, 0, 0, 1).
    static Affine fromGl(const float* gl) {
        Affine a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a.m[r][c] = static_cast<double>(gl[4 * c + r]);
        a.t = {static_cast<double>(gl[12]), static_cast<double>(gl[13]), static_cast<double>(gl[14])};
        return a;
    }
    /// Moved by t after a turn of `degrees` about y, as glTranslate then glRotate(degrees, 0, 1, 0).
    static Affine turnedAboutY(double degrees, const Vec3& t) {
        const double r = degrees * (3.14159265358979323846 / 180.0);
        const double c = std::cos(r), s = std::sin(r);
        Affine a;
        a.m[0][0] = c, a.m[0][2] = s;
        a.m[2][0] = -s, a.m[2][2] = c;
        a.t = t;
        return a;
    }
    double determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    /// The inverse map, through the adjugate; for a matrix that has one (determinant() != 0).
    Affine inverse() const {
        const double d = determinant();
        Affine i;
        i.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
        i.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
        i.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
        i.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
        i.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
        i.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
        i.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
        i.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
        i.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
        i.t = Vec3{} - i.rotate(t);
        return i;
    }
};

/// a then b: p -> b(a(p)).
inline Affine then(const Affine& a, const Affine& b) {
    Affine c;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c.m[r][k] = b.m[r][0] * a.m[0][k] + b.m[r][1] * a.m[1][k] + b.m[r][2] * a.m[2][k];
    c.t = b(a.t);
    return c;
}

/// An axis-aligned box; empty (min above max) by default.
struct Box {
    Vec3 min{HUGE_VAL, HUGE_VAL, HUGE_VAL}, max{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    void grow(const Vec3& p) {
        for (int k = 0; k < 3; ++k) {
            min[k] = std::fmin(min[k], p[k]);
            max[k] = std::fmax(max[k], p[k]);
        }
    }
    void grow(const Box& b) {
        grow(b.min);
        grow(b.max);
    }
    bool empty() const { return min.x > max.x; }
    /// The squared distance from p to the box; 0 inside.
    double distanceSquared(const Vec3& p) const {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double below = min[k] - p[k], above = p[k] - max[k];
            const double out = below > 0.0 ? below : above > 0.0 ? above : 0.0;
            d += out * out;
        }
        return d;
    }
    bool overlaps(const Box& b) const {
        return min.x <= b.max.x && b.min.x <= max.x && min.y <= b.max.y && b.min.y <= max.y && min.z <= b.max.z &&
               b.min.z <= max.z;
    }
};

/// Six times the volume the triangles `faces` of `points` enclose (each point p, q, r its
/// p . (q x r), in their order): above 0 when they wind outward.
inline double sixTimesVolume(const std::vector<Vec3>& points, const std::vector<std::array<std::int32_t, 3>>& faces) {
    double six = 0.0;
    for (const auto& f : faces)
        six += dot(points[static_cast<std::size_t>(f[0])],
                   cross(points[static_cast<std::size_t>(f[1])], points[static_cast<std::size_t>(f[2])]));
    return six;
}

}  // namespace spring::host
