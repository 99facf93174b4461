#pragma once

#include "math/vecmath.h"

namespace spring {

/// A point mass. Forces sum into `force`; the Euler step divides it by `mass` (never zero).
/// The accumulator itself lies outside the particle, in its system's array of accumulators
/// (particle_system.h), so that clearing them for every evaluation does not stream the
/// particles through memory; `force` names this particle's. A particle belongs to its system
/// and is not copied.
struct Particle {
    explicit Particle(Vec3d& accumulator) : force(accumulator) {}
    Particle(const Particle&) = delete;
    Particle& operator=(const Particle&) = delete;

    double mass = 1.0;
    Vec3d position;
    Vec3d velocity;
    Vec3d& force;  ///< accumulator, cleared at the start of every force evaluation
};

}  // namespace spring
