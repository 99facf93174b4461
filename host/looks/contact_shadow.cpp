#include "host/looks/contact_shadow.h"

#include <algorithm>
#include <cmath>

#include "host/gl/stage.h"

namespace spring::host {

namespace {

using Vec = std::array<double, 3>;

constexpr double darkest = 0.7;
// Off its surface toward the ball, so that the patch passes the depth test there: far above
// the depth buffer's steps at the camera's distances, far below anything one sees.
constexpr double lift = 0.004;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

/// A face that takes a shadow, in a frame of its own: a rectangle [u0, u1] x [v0, v1] on
/// the plane through `origin` spanned by the unit axes u and v, `normal` toward outside.
struct Receiver {
    Vec origin, u, v, normal;
    double u0, u1, v0, v1;
};

/// OpenGL's column-major affine matrix applied to a point.
Vec apply(const std::array<double, 16>& m, const Vec& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

/// The inverse of an affine matrix (its last row 0, 0, 0, 1); false when it flattens space.
bool invertAffine(const std::array<double, 16>& m, std::array<double, 16>& out) {
    // The 3 x 3 part, a[r][c] = m[4c + r], inverted by its adjugate.
    auto a = [&](int r, int c) { return m[static_cast<std::size_t>(4 * c + r)]; };
    const double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                       a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                       a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    if (!(std::fabs(det) > 1e-12)) return false;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inv[r][c] = (a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0)) / det;
        }
    out.fill(0.0);
    for (int r = 0; r < 3; ++r) {
        double t = 0.0;
        for (int c = 0; c < 3; ++c) {
            out[static_cast<std::size_t>(4 * c + r)] = inv[r][c];
            t -= inv[r][c] * m[static_cast<std::size_t>(12 + c)];
        }
        out[static_cast<std::size_t>(12 + r)] = t;
    }
    out[15] = 1.0;
    return true;
}

/// The patch on `face` of the ball at `ball` (in the face's frame), its points taken to model
/// space by `toModel` (null: the face's frame is model space).
void patchOn(const Receiver& face, const BallPoints& ball, const std::array<double, 16>* toModel,
             std::vector<ShadowPatch>& out) {
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec& p : ball) {
        const Vec d = minus(p, face.origin);
        const double at[3] = {dot(d, face.u), dot(d, face.v), dot(d, face.normal)};
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], at[c]), hi[c] = std::max(hi[c], at[c]);
    }
    // A ball behind the face (inside the box, or beyond its far side) casts nothing on it.
    if (!(hi[2] + lo[2] > 0.0)) return;
    const double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) / 2.0;
    const double darkness = shadowDarkness(lo[2], size);
    if (darkness <= 0.0) return;
    // Nearer, the patch draws in round the ball's footprint; farther, it spreads and fades.
    const double spread = 1.25 + 0.75 * (1.0 - darkness / darkest);
    const double cu = (lo[0] + hi[0]) / 2.0, cv = (lo[1] + hi[1]) / 2.0;
    const double ru = std::max((hi[0] - lo[0]) / 2.0, 0.25 * size) * spread;
    const double rv = std::max((hi[1] - lo[1]) / 2.0, 0.25 * size) * spread;
    if (cu + ru < face.u0 || cu - ru > face.u1 || cv + rv < face.v0 || cv - rv > face.v1) return;

    // The patch's square, cut to the face's rectangle, its falloff laid over it to match.
    const double u0 = std::max(cu - ru, face.u0), u1 = std::min(cu + ru, face.u1);
    const double v0 = std::max(cv - rv, face.v0), v1 = std::min(cv + rv, face.v1);
    ShadowPatch patch;
    patch.darkness = static_cast<float>(darkness);
    const double corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (std::size_t k = 0; k < 4; ++k) {
        const double u = corners[k][0], v = corners[k][1];
        Vec p;
        for (std::size_t c = 0; c < 3; ++c) p[c] = face.origin[c] + u * face.u[c] + v * face.v[c] + lift * face.normal[c];
        if (toModel) p = apply(*toModel, p);
        for (std::size_t c = 0; c < 3; ++c) patch.corners[3 * k + c] = static_cast<float>(p[c]);
        patch.texture[2 * k] = static_cast<float>((u - (cu - ru)) / (2.0 * ru));
        patch.texture[2 * k + 1] = static_cast<float>((v - (cv - rv)) / (2.0 * rv));
    }
    out.push_back(patch);
}

}  // namespace

double shadowDarkness(double gap, double size) {
    const double reach = 1.5 * size;
    if (!(reach > 0.0) || gap >= reach) return 0.0;
    const double near = 1.0 - std::max(gap, 0.0) / reach;
    return darkest * near * near;
}

double shadowFalloff(double s, double t) {
    const double x = 2.0 * s - 1.0, y = 2.0 * t - 1.0, r2 = x * x + y * y;
    return r2 < 1.0 ? (1.0 - r2) * (1.0 - r2) : 0.0;
}

std::vector<ShadowPatch> contactShadows(const BallPoints& ball, const std::vector<DrawnBox>& boxes, double floorY) {
    std::vector<ShadowPatch> patches;
    if (ball.empty()) return patches;
    patchOn({{0.0, floorY, 0.0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, -floorReach, floorReach, -floorReach, floorReach}, ball,
            nullptr, patches);
    for (const DrawnBox& box : boxes) {
        std::array<double, 16> toBox{};
        if (!invertAffine(box.modelview, toBox)) continue;
        BallPoints local;
        for (const Vec& p : ball) local.push_back(apply(toBox, p));
        // Its six faces, each in the box's own frame: lo and hi along each axis (an extent may
        // be negative: the box then lies the other way), the other two axes across it.
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::size_t a = (axis + 1) % 3, b = (axis + 2) % 3;
            const double lo = std::min(0.0, box.extent[axis]), hi = std::max(0.0, box.extent[axis]);
            for (int side = 0; side < 2; ++side) {
                Receiver face{};
                face.origin[axis] = side ? hi : lo;
                face.normal[axis] = side ? 1.0 : -1.0;
                face.u[a] = 1.0;
                face.v[b] = 1.0;
                face.u0 = std::min(0.0, box.extent[a]), face.u1 = std::max(0.0, box.extent[a]);
                face.v0 = std::min(0.0, box.extent[b]), face.v1 = std::max(0.0, box.extent[b]);
                patchOn(face, local, &box.modelview, patches);
            }
        }
    }
    return patches;
}

}  // namespace spring::host
