#include "physics/angle_force.h"

#include <algorithm>
#include <cmath>

namespace spring {

void AngleForce::apply() {
    for (int i = 0; i < 3; ++i) {
        Particle& pi = *particles[static_cast<std::size_t>(i)];
        Particle& pj = *particles[static_cast<std::size_t>((i + 1) % 3)];
        Particle& pk = *particles[static_cast<std::size_t>((i + 2) % 3)];
        const Vec3d e1 = pj.position - pi.position;
        const Vec3d e2 = pk.position - pi.position;
        const Vec3d e3 = pj.position - pk.position;
        const Vec3d w1 = pj.velocity - pi.velocity;
        // Corner k takes corner i's velocity on every pass, force or not; w2 is therefore
        // an absolute velocity, unlike w1.
        pk.velocity = pi.velocity;
        const Vec3d w2 = pk.velocity;

        const double lengths = e2.length() * e1.length();
        // A zero-length side leaves the corner without an angle.
        if (lengths == 0.0) continue;
        // Rounding can carry the cosine of a flattened corner just past +-1.
        const double cosine = std::clamp(dot(e1, e2) / lengths, -1.0, 1.0);
        double theta = std::acos(cosine);
        if (theta > 3.141592) theta = 6.283184 - theta;

        const double rest = restAngles[i];
        if (theta > rest + tolerance || theta < rest - tolerance) {
            const Vec3d toMid = e2 + (e3 / 2);
            const double reach = toMid.length();
            // A corner on the midpoint of its opposite side has no direction to be pushed in.
            if (reach == 0.0) continue;
            Vec3d n = toMid;
            n /= reach;
            const double s =
                -(((dot(e1, w1) + dot(e2, w2)) * damping) + ((theta - rest) * stiffness));
            pi.force += s * n;
        }
    }
}

}  // namespace spring
