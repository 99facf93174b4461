#pragma once

#include <cstdint>

#include "physics/force.h"

namespace spring {

/// What a spring does to one pair of particles, once their distance is known.
struct SpringLaw {
    double damping, stiffness, restLength, contactDistance;
    double bandLow, bandHigh;  ///< restLength -+ tolerance: the dead band's edges

    /// Ends a and b, d = a - b apart, l = |d| (not zero) long.
    void act(Particle& a, Particle& b, const Vec3d& d, double l) const {
        // Inside the dead band the force is zero and nothing is added: an accumulator starts
        // at +0 and only ever has forces added and subtracted, so it never holds -0, and
        // adding zero would leave every bit of it as it is.
        if (l < bandLow || l > bandHigh) {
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
};

/// A damped linear spring between pairs of attached particles, with a dead band of
/// half-width `tolerance` around `restLength`. Below `contactDistance` it only pushes,
/// and strips from both velocities their part along the line that closes the gap.
class SpringForce : public Force {
public:
    struct Pair {
        std::int32_t first;   ///< position in this spring's `particles`
        std::int32_t second;  ///< position in this spring's `particles`
    };

    // Fixed when the spring is made: a system plans its force pass from them.
    const double damping;          ///< times the separation rate along the line
    const double stiffness;        ///< times the deviation from restLength
    const double restLength;       ///< model units
    const double contactDistance;  ///< model units
    const double tolerance;        ///< half-width of the dead band, model units
    SmallVector<Pair, 1> pairs;    ///< one inside the spring, more on the heap; through addPair()

    SpringForce(double damping_, double stiffness_, double restLength_, double contactDistance_,
                double tolerance_)
        : damping(damping_), stiffness(stiffness_), restLength(restLength_),
          contactDistance(contactDistance_), tolerance(tolerance_) {}

    void addPair(std::int32_t first, std::int32_t second) {
        pairs.push_back({first, second});
        forcesChanged();
    }
    /// The law with the band's edges rounded as apply() rounds them.
    SpringLaw law() const {
        return {damping, stiffness, restLength, contactDistance, restLength - tolerance, restLength + tolerance};
    }
    void apply() override;
};

}  // namespace spring
