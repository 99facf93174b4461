#pragma once

#include <cstdint>

#include "physics/force.h"

namespace spring {

/// A damped linear spring between pairs of attached particles, with a dead band of
/// half-width `tolerance` around `restLength`. Below `contactDistance` it only pushes,
/// and strips from both velocities their part along the line that closes the gap.
class SpringForce : public Force {
public:
    struct Pair {
        std::int32_t first;   ///< position in this spring's `particles`
        std::int32_t second;  ///< position in this spring's `particles`
    };

    double damping;          ///< times the separation rate along the line
    double stiffness;        ///< times the deviation from restLength
    double restLength;       ///< model units
    double contactDistance;  ///< model units
    double tolerance;        ///< half-width of the dead band, model units
    SmallVector<Pair, 1> pairs;  ///< one inside the spring, more on the heap

    SpringForce(double damping_, double stiffness_, double restLength_, double contactDistance_,
                double tolerance_)
        : damping(damping_), stiffness(stiffness_), restLength(restLength_),
          contactDistance(contactDistance_), tolerance(tolerance_) {}

    void addPair(std::int32_t first, std::int32_t second) { pairs.push_back({first, second}); }
    void apply() override;
};

}  // namespace spring
