#include "physics/spring_force.h"

namespace spring {

void SpringForce::apply() {
    for (const Pair& pair : pairs) {
        Particle& a = *particles[static_cast<std::size_t>(pair.first)];
        Particle& b = *particles[static_cast<std::size_t>(pair.second)];
        const Vec3d d = a.position - b.position;  // from B toward A
        const double l = d.length();
        // Coincident ends have no line to act along; dividing by zero would poison both.
        if (l == 0.0) continue;

        // Inside the dead band the force is zero and nothing is added: an accumulator starts
        // at +0 and only ever has forces added and subtracted, so it never holds -0, and
        // adding zero would leave every bit of it as it is.
        if (l < restLength - tolerance || l > restLength + tolerance) {
            const Vec3d dv = a.velocity - b.velocity;  // before the contact step below
            const Vec3d u = d / l;
            const double s = ((dot(dv, d) / l) * damping) + ((l - restLength) * stiffness);
            const Vec3d f = s * u;
            // In contact the spring may push the pair apart but never pull it together.
            if (l >= contactDistance || dot(f, d) < 0) {
                a.force -= f;
                b.force += f;
            }
        }
        if (l < contactDistance) {
            const double ll = l * l;
            const double m = dot(a.velocity, d);
            if (m > 0) a.velocity += ((-m) * d) / ll;
            const double o = dot(b.velocity, d);
            if (o > 0) b.velocity += ((-o) * d) / ll;
        }
    }
}

}  // namespace spring
