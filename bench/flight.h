#pragma once
// The ball in flight, as the model benchmarks start from it: a shot played through the
// real frame driver up to half a second after launch, short of the wall.

#include <cstdint>
#include <vector>

#include "host/gl/headless_gl.h"
#include "physics/particle_system.h"
#include "testkit/quiet_host.h"

namespace spring::bench {

/// The one OpenGL context of the benchmarks, made current on first use. Small: the scene lies
/// outside the unit cube that the identity projection keeps, so nothing the plug-in draws
/// reaches the pixels whatever their number, and the host's clearing of them, which is not
/// timed, stays cheap.
HeadlessGL& glContext();

/// Positions and velocities of every particle of a system, to go back to.
class Snapshot {
public:
    explicit Snapshot(const ParticleSystem& system);
    void restore(ParticleSystem& system) const;

private:
    std::vector<Vec3d> positions_;
    std::vector<Vec3d> velocities_;
};

/// Frames of the shot played before a benchmark starts stepping: half a second at 60 a second.
constexpr int flightFrames = 30;
/// Steps after which a benchmark puts the ball back where flightFrames left it, so that it
/// keeps stepping a ball in flight however many steps a run takes (two seconds' worth).
constexpr int stepsPerFlight = 120;

/// Makes the headless OpenGL context current (once), starts a shot of host's ball in the
/// given mode and plays flightFrames of it.
void startFlight(testing::QuietHost& host, double squash);

/// The model id the benchmarks drive the plug-in's exports with.
constexpr std::int32_t pluginId = 7;

/// Hands host's ball to the plug-in's exports, linked in-process: host's controls and clock
/// patched in as its services and the ball's state loaded, so that redraw_driver plays on from
/// where host's ball stands. False if the state was refused.
bool handToPlugin(testing::QuietHost& host);

}  // namespace spring::bench
