#include "model/shape_keeping.h"

#include <algorithm>
#include <cmath>

#include "model/ball_geometry.h"

namespace spring {

namespace {

struct AngleParameters {
    double damping, stiffness, tolerance;
};
constexpr AngleParameters faceAngles = {0.25, 0.6, 0.001};    // triangles 0 to 19
constexpr AngleParameters innerAngles = {0.025, 0.06, 0.001};  // triangles 20 to 49

/// The corner angles of triangle t in the undeformed shape, never the current one.
Vec3d restAnglesOf(const Triangle& t) {
    const Vec3d& p0 = ballPoints[static_cast<std::size_t>(t[0])];
    const Vec3d& p1 = ballPoints[static_cast<std::size_t>(t[1])];
    const Vec3d& p2 = ballPoints[static_cast<std::size_t>(t[2])];
    const Vec3d e1 = p1 - p0;
    const Vec3d e2 = p2 - p0;
    const Vec3d e3 = p2 - p1;
    const double a0 = AngleForce::fold(std::acos(dot(e1, e2) / (e2.length() * e1.length())));
    const double a1 = AngleForce::fold(std::acos(dot(e3, -e1) / (e1.length() * e3.length())));
    const double a2 = AngleForce::fold(std::acos(dot(e2, e3) / (e3.length() * e2.length())));
    return {a0, a1, a2};
}

}  // namespace

void ShapeKeeping::enable(ParticleSystem& system) {
    if (active) return;
    // Everything that can fail to allocate happens before the list is touched, so that a
    // failed build never leaves the system referring to forces that are gone.
    std::vector<std::unique_ptr<AngleForce>> fresh;
    fresh.reserve(ballTriangles.size());
    for (std::size_t k = 0; k < ballTriangles.size(); ++k) {
        const Triangle& t = ballTriangles[k];
        const AngleParameters& p = k < 20 ? faceAngles : innerAngles;
        auto& force = *fresh.emplace_back(
            std::make_unique<AngleForce>(p.damping, p.stiffness, restAnglesOf(t), p.tolerance));
        for (std::int32_t corner : t) force.attach(system.particleAt(corner));
    }
    system.forces.reserve(system.forces.size() + fresh.size());

    active = true;
    for (auto& force : fresh) system.addForce(*force);
    // The previous set left the list with its disable(); nothing refers to it any more.
    angleForces = std::move(fresh);
}

void ShapeKeeping::disable(ParticleSystem& system) {
    if (!active) return;
    active = false;
    // Found by what they are, not by where they were put.
    const auto ours = [this](const Force* f) {
        const auto isF = [f](const std::unique_ptr<AngleForce>& a) { return a.get() == f; };
        return std::any_of(angleForces.begin(), angleForces.end(), isF);
    };
    system.forces.eraseIf(ours);
}

void ShapeKeeping::forget() {
    active = false;
    angleForces.clear();
}

}  // namespace spring
