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

    /// An arc cosine's angle as the model takes it, current and rest angles alike: above
    /// 3.141592 (not pi) it becomes 6.283184 minus itself. As acos never exceeds pi, only an
    /// angle within about 7e-7 of pi changes, to just below 3.141592.
    static constexpr double fold(double theta) { return theta > 3.141592 ? 6.283184 - theta : theta; }
};

}  // namespace spring
