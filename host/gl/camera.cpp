/*
 * Turns a camera, given either as an eye and a target or as an orbit about a target, into the
 * single column-major matrix that OpenGL draws through. An orbit keeps only angles and a distance:
 * its eye is worked out afresh on each call, and its matrix comes from converting it to the
 * look-at form first. Mouse input changes the angles, distance or target, so the next matrix shows
 * it.
 */
#include "host/gl/camera.h"

#include <algorithm>
#include <cmath>

#include "host/base/number_format.h"

namespace spring::host {

namespace {

constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;

using Vec = std::array<double, 3>;

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec unit(const Vec& a) {
    const double length = std::sqrt(dot(a, a));
    return {a[0] / length, a[1] / length, a[2] / length};
}

}  // namespace

// Needs `eye` apart from `target` and the view off the vertical, or a zero length is divided by.
// The up axis needs no scaling, being the cross product of two perpendicular unit vectors.
ViewAxes viewAxes(const Vec& eye, const Vec& target) {
    const Vec forward = unit(minus(target, eye));
    const Vec side = unit(cross(forward, {0.0, 1.0, 0.0}));
    return {side, cross(side, forward), forward};
}

namespace {

GlMatrix multiply(const GlMatrix& a, const GlMatrix& b) {
    GlMatrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    return out;
}

std::string point3(const Vec& p) { return shortest(p[0]) + "," + shortest(p[1]) + "," + shortest(p[2]); }

}  // namespace

OrbitCamera OrbitCamera::around(const LookAtCamera& view) {
    OrbitCamera orbit;
    orbit.target = view.target;
    const Vec d = minus(view.eye, view.target);
    orbit.distance = std::sqrt(dot(d, d));
    if (orbit.distance > 0) {
        // The inner clamp keeps a ratio rounded past 1 from making asin return NaN. An eye
        // straight above gives 90 degrees, held at 89 so that viewAxes still finds a side.
        orbit.pitch = std::clamp(std::asin(std::clamp(d[1] / orbit.distance, -1.0, 1.0)) / radiansPerDegree, -89.0, 89.0);
        orbit.yaw = std::atan2(d[0], d[2]) / radiansPerDegree;
    }
    orbit.fieldOfView = view.fieldOfView;
    orbit.nearPlane = view.nearPlane;
    orbit.farPlane = view.farPlane;
    return orbit;
}

std::array<double, 3> OrbitCamera::eye() const {
    const double y = yaw * radiansPerDegree, p = pitch * radiansPerDegree;
    return {target[0] + distance * std::cos(p) * std::sin(y), target[1] + distance * std::sin(p),
            target[2] + distance * std::cos(p) * std::cos(y)};
}

LookAtCamera OrbitCamera::view() const {
    LookAtCamera camera;
    camera.eye = eye();
    camera.target = target;
    camera.fieldOfView = fieldOfView;
    camera.nearPlane = nearPlane;
    camera.farPlane = farPlane;
    return camera;
}

GlMatrix LookAtCamera::projection(double aspect) const {
    // gluPerspective and gluLookAt, written out.
    const double f = 1.0 / std::tan(fieldOfView * radiansPerDegree / 2.0);
    GlMatrix perspective{};
    perspective[0] = f / aspect;
    perspective[5] = f;
    // With entry 14 this takes depth -nearPlane to -1 and -farPlane to +1 after the division by w,
    // which entry 11 sets to minus the eye-space z.
    perspective[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    perspective[11] = -1.0;
    perspective[14] = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);

    const auto [side, up, forward] = viewAxes(eye, target);
    GlMatrix lookAt{};
    for (int c = 0; c < 3; ++c) {
        lookAt[4 * c + 0] = side[static_cast<std::size_t>(c)];
        lookAt[4 * c + 1] = up[static_cast<std::size_t>(c)];
        lookAt[4 * c + 2] = -forward[static_cast<std::size_t>(c)];
    }
    // Moves the eye to the origin; the third is positive because its row holds forward negated.
    lookAt[12] = -dot(side, eye);
    lookAt[13] = -dot(up, eye);
    lookAt[14] = dot(forward, eye);
    lookAt[15] = 1.0;
    return multiply(perspective, lookAt);
}

std::string LookAtCamera::argument() const {
    return "eye=" + point3(eye) + " target=" + point3(target) + " fov=" + shortest(fieldOfView);
}

void OrbitCamera::drag(double dx, double dy) {
    yaw -= dx * 0.3;
    pitch = std::clamp(pitch + dy * 0.3, -89.0, 89.0);
}

void OrbitCamera::zoom(double steps) {
    // Each positive step takes off a tenth: 11 becomes 9.9, then 8.91.
    distance = std::clamp(distance * std::pow(0.9, steps), 2.0, 150.0);
}

void OrbitCamera::pan(double dx, double dy, double pixelsHigh) {
    const auto [side, up, forward] = viewAxes(eye(), target);
    // World units a pixel spans at the target's distance: 11 away at 40 degrees, about 8.0 units
    // fill the height, so 800 pixels give 0.01 each.
    const double perPixel = 2.0 * distance * std::tan(fieldOfView * radiansPerDegree / 2.0) / std::max(1.0, pixelsHigh);
    for (std::size_t c = 0; c < 3; ++c) target[c] += (-dx * side[c] + dy * up[c]) * perPixel;
}

}  // namespace spring::host
