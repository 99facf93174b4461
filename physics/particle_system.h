#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "math/vecmath.h"
#include "physics/force.h"
#include "physics/particle.h"

namespace spring {

/// Point masses and the forces on them, advanced by fixed-step explicit Euler.
/// A solver sees the system through its flat state: 6 doubles a particle, position then
/// velocity (state) or velocity then force / mass (derivative). step() is the Euler step over
/// that state done in place, particle by particle, with the same bits as going through it.
class ParticleSystem {
public:
    /// Owned; a deque so that adding a particle never moves the ones that forces refer to.
    std::deque<Particle> particles;
    /// Not owned: whoever builds a force keeps it alive while it is registered.
    std::vector<Force*> forces;
    double time = 0.0;
    double stepSize = 0.0;
    std::int32_t particleCount = 0;

    explicit ParticleSystem(double stepSize_) : stepSize(stepSize_) {}
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    void addParticle(const Vec3d& position, const Vec3d& velocity, double mass);
    void addForce(Force& force) { forces.push_back(&force); }
    Particle& particleAt(std::int32_t index) { return particles[static_cast<std::size_t>(index)]; }
    Force& forceAt(std::int32_t index) { return *forces[static_cast<std::size_t>(index)]; }
    std::int32_t forceCount() const { return static_cast<std::int32_t>(forces.size()); }
    /// Removes list positions first .. last - 1; the forces themselves are left alive.
    void eraseForces(std::int32_t first, std::int32_t last);

    void step();
    void clearForces();
    void applyForces();
    /// The flat arrays hold stateSize() doubles each.
    void derivative(double* out);
    void getState(double* out) const;
    void setState(const double* in);
    std::int32_t stateSize() const { return 6 * particleCount; }

private:
    /// The particles' force accumulators, in particle order, in blocks that never move. Apart
    /// from the particles and in blocks of their own, clearing them streams only them, and the
    /// Euler step reads them alongside the particles without going through `force`.
    static constexpr std::size_t accumulatorBlock = 4096;
    std::vector<std::unique_ptr<Vec3d[]>> accumulators_;
};

}  // namespace spring
