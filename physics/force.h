#pragma once

#include <cstdint>

#include "math/vecmath.h"
#include "physics/particle.h"
#include "physics/small_vector.h"

namespace spring {

/// A count that every change a system's step takes in when it plans its force pass moves on:
/// a force made, attached or switched, a system's list of forces changed. A system plans its
/// pass again once it has moved (particle_system.h). What a force reads at every apply (an
/// angle force's damping, gravity's vector) is read afresh and does not count.
std::uint64_t forceEpoch();
/// Moves forceEpoch() on.
void forcesChanged();

/// A force's on/off switch: reads as a bool, and each assignment counts as a change.
class ForceSwitch {
public:
    ForceSwitch() = default;
    ForceSwitch(const ForceSwitch&) = delete;
    ForceSwitch& operator=(bool on) {
        on_ = on;
        forcesChanged();
        return *this;
    }
    operator bool() const { return on_; }

private:
    bool on_ = true;
};

/// An influence on attached particles. `apply` only adds into their `force` accumulators
/// (springs and angle forces also rewrite velocities, which later forces then see).
/// The particles belong to the particle system; a force only refers to them.
class Force {
public:
    /// In attach order. Room for a triangle inside the force: a spring or an angle force is
    /// then one block of memory. Changed through attach() only.
    SmallVector<Particle*, 3> particles;
    ForceSwitch enabled;  ///< while false the system skips this force

    Force() { forcesChanged(); }
    virtual ~Force() = default;
    Force(const Force&) = delete;
    Force& operator=(const Force&) = delete;

    void attach(Particle& particle) {
        particles.push_back(&particle);
        forcesChanged();
    }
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
