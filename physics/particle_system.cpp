#include "physics/particle_system.h"

#include <algorithm>

#include "physics/step_plan.h"

namespace spring {

ParticleSystem::ParticleSystem(double stepSize_) : stepSize(stepSize_) {}

ParticleSystem::~ParticleSystem() = default;

void ParticleSystem::addParticle(const Vec3d& position, const Vec3d& velocity, double mass) {
    const auto k = static_cast<std::size_t>(particleCount);
    if (k % accumulatorBlock == 0) accumulators_.push_back(std::make_unique<Vec3d[]>(accumulatorBlock));
    Particle& p = particles.emplace_back(accumulators_.back()[k % accumulatorBlock]);
    p.mass = mass;
    p.position = position;
    p.velocity = velocity;
    ++particleCount;
}

void ParticleSystem::eraseForces(std::int32_t first, std::int32_t last) {
    forces.erase(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
}

void ParticleSystem::clearForces() {
    auto left = static_cast<std::size_t>(particleCount);
    for (const auto& block : accumulators_) {
        const std::size_t n = std::min(left, accumulatorBlock);
        std::fill_n(block.get(), n, Vec3d());
        left -= n;
    }
}

void ParticleSystem::applyForces() {
    const std::uint64_t now = forceEpoch();
    if (!plan_ || plan_->epoch != now) plan_ = std::make_unique<StepPlan>(forces, now);
    plan_->apply();
}

void ParticleSystem::derivative(double* out) {
    clearForces();
    applyForces();
    // Velocities are read after every force ran: changes made inside apply() count.
    for (const Particle& p : particles) {
        out[0] = p.velocity.x;
        out[1] = p.velocity.y;
        out[2] = p.velocity.z;
        out[3] = p.force.x / p.mass;
        out[4] = p.force.y / p.mass;
        out[5] = p.force.z / p.mass;
        out += 6;
    }
}

void ParticleSystem::getState(double* out) const {
    for (const Particle& p : particles) {
        out[0] = p.position.x;
        out[1] = p.position.y;
        out[2] = p.position.z;
        out[3] = p.velocity.x;
        out[4] = p.velocity.y;
        out[5] = p.velocity.z;
        out += 6;
    }
}

void ParticleSystem::setState(const double* in) {
    for (Particle& p : particles) {
        p.position = Vec3d(in[0], in[1], in[2]);
        p.velocity = Vec3d(in[3], in[4], in[5]);
        in += 6;
    }
}

void ParticleSystem::step() {
    // Forces run before the state is read, so the state advanced holds their velocity changes.
    clearForces();
    applyForces();
    // derivative(), times stepSize, added to getState() and written back with setState(), in
    // one pass: per particle and component the same product and sum, operands in the same
    // order, the position advanced by the velocity that the forces left.
    const double h = stepSize;
    std::size_t k = 0;
    for (Particle& p : particles) {
        // Everything read before anything is written: the new position needs the velocity
        // as the forces left it, and a read that overlaps a fresh write waits for it. The
        // accumulator is read from its array, which runs in step with the particles: through
        // `force` the read would wait for the particle's reference first.
        const double m = p.mass;
        const Vec3d v = p.velocity;
        const Vec3d f = accumulators_[k / accumulatorBlock][k % accumulatorBlock];
        ++k;
        p.position.x = p.position.x + v.x * h;
        p.position.y = p.position.y + v.y * h;
        p.position.z = p.position.z + v.z * h;
        p.velocity.x = v.x + (f.x / m) * h;
        p.velocity.y = v.y + (f.y / m) * h;
        p.velocity.z = v.z + (f.z / m) * h;
    }
    time += stepSize;
}

}  // namespace spring
