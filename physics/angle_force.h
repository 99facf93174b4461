#pragma once

#include "physics/force.h"

namespace spring {

/// Keeps the corner angles of a triangle of three attached particles near `restAngles`
/// (radians, component i for corner i), pushing each corner along the line to the midpoint
/// of its opposite side. Every apply() also hands velocities on between the corners.
class AngleForce : public Force {
public:
    double damping;    ///< coefficient of the velocity term; the behaviour rewrites it
    double stiffness;  ///< coefficient of the angle error
    Vec3d restAngles;  ///< radians
    double tolerance;  ///< half-width of the dead band, radians

    AngleForce(double damping_, double stiffness_, const Vec3d& restAngles_, double tolerance_)
        : damping(damping_), stiffness(stiffness_), restAngles(restAngles_), tolerance(tolerance_) {}

    void apply() override;
};

}  // namespace spring
