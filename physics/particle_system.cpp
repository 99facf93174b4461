#include "physics/particle_system.h"

namespace spring {

void ParticleSystem::addParticle(const Vec3d& position, const Vec3d& velocity, double mass) {
    Particle& p = particles.emplace_back();
    p.mass = mass;
    p.position = position;
    p.velocity = velocity;
    ++particleCount;
}

void ParticleSystem::eraseForces(std::int32_t first, std::int32_t last) {
    forces.erase(forces.begin() + first, forces.begin() + last);
}

void ParticleSystem::clearForces() {
    for (Particle& p : particles) p.force = Vec3d();
}

void ParticleSystem::applyForces() {
    for (Force* f : forces) {
        if (f->enabled) f->apply();
    }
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
    for (Particle& p : particles) {
        // Everything read before anything is written: the new position needs the velocity
        // as the forces left it, and a read that overlaps a fresh write waits for it.
        const double m = p.mass;
        const Vec3d v = p.velocity;
        const Vec3d f = p.force;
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
