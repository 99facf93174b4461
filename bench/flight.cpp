/*
 * Plays a shot to a fixed point, then lets a benchmark rewind the ball or pass its saved bytes to
 * the plug-in, whose control and time callbacks read the host through one shared pointer.
 */
#include "bench/flight.h"

#include <vector>

#include "interface/spring_plugin.h"

namespace spring::bench {

Snapshot::Snapshot(const ParticleSystem& system) {
    for (const Particle& p : system.particles) {
        positions_.push_back(p.position);
        velocities_.push_back(p.velocity);
    }
}

// Values are matched by place in the list, so the system must hold no more particles than were
// captured, in the same order.
void Snapshot::restore(ParticleSystem& system) const {
    std::size_t i = 0;
    for (Particle& p : system.particles) {
        p.position = positions_[i];
        p.velocity = velocities_[i];
        ++i;
    }
}

namespace {

/// The host whose ball was last handed over; the plug-in's services answer from it.
testing::QuietHost* served = nullptr;
double serveControl(std::int32_t, std::int32_t index) { return served->controlValue(index); }
double serveTime() { return served->time; }

}  // namespace

HeadlessGL& glContext() {
    static HeadlessGL gl(64, 64);
    return gl;
}

void startFlight(testing::QuietHost& host, double squash) {
    glContext();
    host.startShot(squash);
    // Frames 0 to 30 inclusive, 31 calls.
    for (int n = 0; n <= flightFrames; ++n) host.frame(n);
}

bool handToPlugin(testing::QuietHost& host) {
    // Set before the callbacks are patched in, since they dereference it; host must outlive their
    // use.
    served = &host;
    patchControl(0, nullptr, 0, 0, &serveControl, 0, 0, &serveTime, 0, 0);
    assignID(pluginId);
    std::vector<unsigned char> state(host.ball.savedSize());
    host.ball.save(state.data());
    return loadState(state.data(), static_cast<std::int32_t>(state.size())) == 1;
}

}  // namespace spring::bench
