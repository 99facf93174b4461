// The ball's costs: one Euler step in each mode and its parts, the arithmetic floor that a
// firm step cannot go below, and one whole frame through the entry point.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/flight.h"
#include "physics/angle_force.h"
#include "physics/spring_force.h"
#include "plugin/spring_plugin.h"

using namespace spring;
using namespace spring::bench;
using spring::testing::QuietHost;

namespace {

/// One step() of ballSystem on a ball in flight: 117 forces in firm mode, 67 in squash mode.
void ballStep(benchmark::State& state, double zindral) {
    QuietHost host;
    startFlight(host, zindral);
    ParticleSystem& system = host.ball.ballSystem();
    const Snapshot flight(system);
    int steps = 0;
    for (auto _ : state) {
        system.step();
        // Twenty particles copied once in 120 steps: well below the noise of a run.
        if (++steps == stepsPerFlight) {
            flight.restore(system);
            steps = 0;
        }
    }
    state.counters["forces"] = system.forceCount();
}
BENCHMARK_CAPTURE(ballStep, firm, 0.0);
BENCHMARK_CAPTURE(ballStep, squash, 1.0);

/// Part of a firm step alone, to see what bounds it: the applies of the 66 springs (force
/// positions 0 to 65) or of the 50 angle forces (67 to 116), on the ball in flight, without
/// the clearing and the integration. Positions stay where they are, as inside a step.
void ballForces(benchmark::State& state, std::int32_t first, std::int32_t last) {
    QuietHost host;
    startFlight(host, 0.0);
    ParticleSystem& system = host.ball.ballSystem();
    const Snapshot flight(system);
    int passes = 0;
    for (auto _ : state) {
        for (std::int32_t k = first; k < last; ++k) system.forceAt(k).apply();
        if (++passes == stepsPerFlight) {
            flight.restore(system);
            system.clearForces();
            passes = 0;
        }
    }
    state.counters["forces"] = last - first;
}
BENCHMARK_CAPTURE(ballForces, springs, 0, 66);
BENCHMARK_CAPTURE(ballForces, angles, 67, 117);

/// The arguments of every square root and arc cosine of the firm steps that ballStep/firm
/// takes between two restores of the ball in flight, computed as the forces compute them
/// from the same states, and one step's integration.
class FirmFlightArithmetic {
public:
    std::vector<double> cosines;  ///< per step: one per corner
    std::vector<double> squares;  ///< per step: spring lengths, then each triangle's sides and directions
    std::vector<std::size_t> stepEnds;  ///< where each step's squares end
    /// A particle's values, copied out of its system.
    struct ParticleValues {
        double mass;
        Vec3d position, velocity, force;
    };
    std::vector<ParticleValues> particles;  ///< the state that one step integrates
    double stepSize;
    int directions = 0;  ///< over all the steps

    explicit FirmFlightArithmetic(ParticleSystem& system) : stepSize(system.stepSize) {
        const Snapshot flight(system);
        for (int k = 0; k < stepsPerFlight; ++k) {
            record(system);
            stepEnds.push_back(squares.size());
            system.step();
        }
        for (const Particle& p : system.particles) particles.push_back({p.mass, p.position, p.velocity, p.force});
        flight.restore(system);
    }

private:
    void record(const ParticleSystem& system) {
        for (const Force* force : system.forces) {
            if (!force->enabled) continue;
            if (auto* s = dynamic_cast<const SpringForce*>(force)) {
                for (const SpringForce::Pair& pair : s->pairs) {
                    const Vec3d d = s->particles[static_cast<std::size_t>(pair.first)]->position -
                                    s->particles[static_cast<std::size_t>(pair.second)]->position;
                    squares.push_back(d.lengthSquared());
                }
            } else if (auto* a = dynamic_cast<const AngleForce*>(force)) {
                recordTriangle(*a);
            }
        }
    }

    void recordTriangle(const AngleForce& a) {
        const Vec3d& p0 = a.particles[0]->position;
        const Vec3d& p1 = a.particles[1]->position;
        const Vec3d& p2 = a.particles[2]->position;
        for (const Vec3d& side : {p1 - p0, p2 - p1, p0 - p2}) squares.push_back(side.lengthSquared());
        const Vec3d* corners[3] = {&p0, &p1, &p2};
        for (int i = 0; i < 3; ++i) {
            const Vec3d& pi = *corners[i];
            const Vec3d& pj = *corners[(i + 1) % 3];
            const Vec3d& pk = *corners[(i + 2) % 3];
            const Vec3d e1 = pj - pi, e2 = pk - pi, e3 = pj - pk;
            const double cosine = std::clamp(dot(e1, e2) / (e2.length() * e1.length()), -1.0, 1.0);
            cosines.push_back(cosine);
            double theta = std::acos(cosine);
            if (theta > 3.141592) theta = 6.283184 - theta;
            const double rest = a.restAngles[i];
            // Only a corner outside its dead band needs the direction to be pushed in.
            if (theta > rest + a.tolerance || theta < rest - a.tolerance) {
                squares.push_back((e2 + (e3 / 2)).lengthSquared());
                ++directions;
            }
        }
    }
};

/// Only what a firm step cannot do without: its arc cosines, its square roots and the
/// Euler update of its 20 particles, on the arguments that the steps of ballStep/firm compute,
/// step by step, so that even the branches inside acos see the same sequence of values.
void floorKernel(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    const FirmFlightArithmetic in(host.ball.ballSystem());
    const std::size_t corners = in.cosines.size() / stepsPerFlight;
    std::vector<double> angles(corners);
    std::vector<double> roots(in.squares.size());
    std::vector<Vec3d> positions(in.particles.size()), velocities(in.particles.size());
    const double h = in.stepSize;
    std::size_t step = 0;
    for (auto _ : state) {
        const double* cosines = in.cosines.data() + step * corners;
        for (std::size_t k = 0; k < corners; ++k) angles[k] = std::acos(cosines[k]);
        for (std::size_t k = step == 0 ? 0 : in.stepEnds[step - 1]; k < in.stepEnds[step]; ++k)
            roots[k] = std::sqrt(in.squares[k]);
        for (std::size_t i = 0; i < in.particles.size(); ++i) {
            const FirmFlightArithmetic::ParticleValues& p = in.particles[i];
            positions[i] = p.position + p.velocity * h;
            velocities[i] = p.velocity + (p.force / p.mass) * h;
        }
        benchmark::DoNotOptimize(angles.data());
        benchmark::DoNotOptimize(roots.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(velocities.data());
        benchmark::ClobberMemory();
        if (++step == stepsPerFlight) step = 0;
    }
    state.counters["acos"] = static_cast<double>(corners);
    state.counters["sqrt"] = static_cast<double>(in.squares.size()) / stepsPerFlight;
    state.counters["directions"] = static_cast<double>(in.directions) / stepsPerFlight;
}
BENCHMARK(floorKernel)->Name("floor");

/// One redraw_driver call at host time n / 60, timed alone: the host's clear before it and
/// the wait for the rasteriser after it are the host's, not the plug-in's.
double timedFrame(QuietHost& host, int n) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    host.time = n / 60.0;
    const auto start = std::chrono::steady_clock::now();
    redraw_driver(pluginId, 0);
    const auto end = std::chrono::steady_clock::now();
    glFinish();
    return std::chrono::duration<double>(end - start).count();
}

/// One whole redraw_driver call, update, step and drawing, on the real headless context with
/// the host's real drawing library: frames 0 to 299 of the default firm shot in turn, a new
/// shot after each 300, handed to the plug-in as a saved state.
void frame(benchmark::State& state) {
    glContext();
    QuietHost host;
    constexpr int shotFrames = 300;
    int n = shotFrames;
    for (auto _ : state) {
        if (n == shotFrames) {
            host.startShot(0.0);
            if (!handToPlugin(host)) {
                state.SkipWithError("loadState refused the shot");
                return;
            }
            n = 0;
        }
        state.SetIterationTime(timedFrame(host, n++));
    }
}
BENCHMARK(frame)->UseManualTime();

/// The same call with the host's clock standing still, on the ball in flight: no update and
/// no step run, only the light, the placements and the drawing, most of it the OpenGL driver's.
void drawing(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    if (!handToPlugin(host)) {
        state.SkipWithError("loadState refused the flight");
        return;
    }
    for (auto _ : state) state.SetIterationTime(timedFrame(host, flightFrames));
}
BENCHMARK(drawing)->UseManualTime();

}  // namespace
