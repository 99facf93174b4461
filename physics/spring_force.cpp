#include "physics/spring_force.h"

namespace spring {

void SpringForce::apply() {
    const SpringLaw spring = law();
    for (const Pair& pair : pairs) {
        Particle& a = *particles[static_cast<std::size_t>(pair.first)];
        Particle& b = *particles[static_cast<std::size_t>(pair.second)];
        const Vec3d d = a.position - b.position;  // from B toward A
        const double l = d.length();
        // Coincident ends have no line to act along; dividing by zero would poison both.
        if (l == 0.0) continue;
        spring.act(a, b, d, l);
    }
}

}  // namespace spring
