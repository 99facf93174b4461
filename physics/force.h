#pragma once

#include "math/vecmath.h"
#include "physics/particle.h"
#include "physics/small_vector.h"

namespace spring {

/// An influence on attached particles. `apply` only adds into their `force` accumulators
/// (springs and angle forces also rewrite velocities, which later forces then see).
/// The particles belong to the particle system; a force only refers to them.
class Force {
public:
    /// In attach order. Room for a triangle inside the force: a spring or an angle force is
    /// then one block of memory.
    SmallVector<Particle*, 3> particles;
    bool enabled = true;               ///< while false the system skips this force

    Force() = default;
    virtual ~Force() = default;
    Force(const Force&) = delete;
    Force& operator=(const Force&) = delete;

    void attach(Particle& particle) { particles.push_back(&particle); }
    /// Adds this force's contribution. The base adds nothing.
    virtual void apply() {}
};

/// A uniform field: every attached particle gets mass x gravity.
class GravityForce : public Force {
public:
    Vec3d gravity{0.0, -9.8, 0.0};

    void apply() override;
};

}  // namespace spring
