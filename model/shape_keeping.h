#pragma once
// The switch between a firm ball and a squashy one: while on, 50 angle-keeping forces,
// one per triangle of the ball, sit behind the scene's forces in the ball's system.

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/angle_force.h"
#include "physics/particle_system.h"

namespace spring {

class ShapeKeeping {
public:
    bool active = false;
    /// The forces of the most recent build, index k for triangle k; owned here. The
    /// behaviour may rewrite their damping whether or not they are registered.
    std::vector<std::unique_ptr<AngleForce>> angleForces;

    /// Builds 50 fresh forces on system's particles and appends them to it, unless already on.
    void enable(ParticleSystem& system);
    /// Takes them out of system's list again, if on; the other forces keep their order.
    void disable(ParticleSystem& system);
    /// Drops the build of a system that is being replaced: its forces mean nothing to the
    /// next one.
    void forget();
};

}  // namespace spring
