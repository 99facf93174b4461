#pragma once

#include "math/vecmath.h"

namespace spring {

/// A point mass. Forces sum into `force`; the Euler step divides it by `mass` (never zero).
struct Particle {
    double mass = 1.0;
    Vec3d position;
    Vec3d velocity;
    Vec3d force;  ///< accumulator, cleared at the start of every force evaluation
};

}  // namespace spring
