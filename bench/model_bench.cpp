// The ball's costs: one Euler step in each mode, one whole frame through the entry point (its
// floor, floor/flat, is in flat_floor.cpp), and a swap of two instances' states.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <vector>

#include "bench/flight.h"
#include "interface/spring_plugin.h"
#include "physics/angle_force.h"
#include "physics/spring_force.h"

using namespace spring;
using namespace spring::bench;
using spring::testing::QuietHost;

namespace {

/// One step() of ballSystem on a ball in flight: 117 forces in firm mode, 67 in squash mode.
void ballStep(benchmark::State& state, double squash) {
    QuietHost host;
    startFlight(host, squash);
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

/// A frame's physics without OpenGL (Ball::advance: the aim, the behaviour's update, the step
/// plan and the steps) on the ball of ballStep/firm, frames 31 to 60 at 60 a second, short of
/// the wall; then the ball is put back to frame 30: its particles, clock and behaviour.
void framePhysics(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    ParticleSystem& system = host.ball.ballSystem();
    const Snapshot flight(system);
    const double time = system.time;
    const BallBehaviour behaviour = host.ball.ballBehaviour;
    constexpr int lastFrame = 2 * flightFrames;
    int n = flightFrames;
    for (auto _ : state) {
        if (n == lastFrame) {
            flight.restore(system);
            system.time = time;
            host.ball.ballBehaviour = behaviour;
            n = flightFrames;
        }
        host.time = ++n / 60.0;
        host.ball.advance(host);
    }
}
BENCHMARK(framePhysics);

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

/// Two instances of the ball in one process, swapped through the plug-in's exports as a host
/// that keeps several would swap them: the state in use saved, the other one loaded. The two
/// are the firm shot at frames 30 and 90, on either side of its contact with the wall, so that
/// each load changes every field.
void swap(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    std::vector<unsigned char> states[2];
    for (int n = flightFrames + 1; n <= 3 * flightFrames; ++n) host.frame(n);
    states[1].resize(host.ball.savedSize());
    host.ball.save(states[1].data());
    startFlight(host, 0.0);
    if (!handToPlugin(host)) {
        state.SkipWithError("loadState refused the flight");
        return;
    }
    states[0].resize(states[1].size());
    const auto size = static_cast<std::int32_t>(states[0].size());
    int in = 0;
    for (auto _ : state) {
        if (saveState(states[in].data(), size) != size || loadState(states[1 - in].data(), size) != 1) {
            state.SkipWithError("a state was refused");
            break;
        }
        in = 1 - in;
    }
}
BENCHMARK(swap);

}  // namespace
