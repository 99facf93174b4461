#include "bench/flight.h"

namespace spring::bench {

Snapshot::Snapshot(const ParticleSystem& system) {
    for (const Particle& p : system.particles) {
        positions_.push_back(p.position);
        velocities_.push_back(p.velocity);
    }
}

void Snapshot::restore(ParticleSystem& system) const {
    std::size_t i = 0;
    for (Particle& p : system.particles) {
        p.position = positions_[i];
        p.velocity = velocities_[i];
        ++i;
    }
}

HeadlessGL& glContext() {
    static HeadlessGL gl(64, 64);
    return gl;
}

void startFlight(testing::QuietHost& host, double zindral) {
    glContext();
    host.startShot(zindral);
    for (int n = 0; n <= flightFrames; ++n) host.frame(n);
}

}  // namespace spring::bench
