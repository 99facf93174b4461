// The ball's costs: one Euler step in each mode and its parts, two arithmetic floors of a firm
// step, and one whole frame through the entry point.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "bench/flight.h"
#include "physics/angle_force.h"
#include "physics/spring_force.h"
#include "interface/spring_plugin.h"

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

/// A particle's values, copied out of its system (a particle itself stays in its system).
struct ParticleValues {
    double mass;
    Vec3d position, velocity, force;
};

/// The arguments of every square root and arc cosine of the firm steps that ballStep/firm
/// takes between two restores of the ball in flight, computed as the forces compute them
/// from the same states, and one step's integration.
class FirmFlightArithmetic {
public:
    std::vector<double> cosines;  ///< per step: one per corner
    std::vector<double> squares;  ///< per step: spring lengths, then each triangle's sides and directions
    std::vector<std::size_t> stepEnds;  ///< where each step's squares end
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
            const double theta = AngleForce::fold(std::acos(cosine));
            const double rest = a.restAngles[i];
            // Only a corner outside its dead band needs the direction to be pushed in.
            if (theta > rest + a.tolerance || theta < rest - a.tolerance) {
                squares.push_back((e2 + (e3 / 2)).lengthSquared());
                ++directions;
            }
        }
    }
};

/// What a firm step took to be unavoidable before its angle forces skipped their arc cosines:
/// all 150 of them, its square roots and the Euler update of its 20 particles, on the
/// arguments that the steps of ballStep/firm compute, step by step, so that even the
/// branches inside acos see the same sequence of values.
void allAcosFloor(benchmark::State& state) {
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
            const ParticleValues& p = in.particles[i];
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
BENCHMARK(allAcosFloor)->Name("floor/allAcos");

/// What the forces of the firm steps of ballStep/firm read and what the integration needs,
/// compactly, so that the steps' inputs stay in cache as the ball's own do: the particles'
/// positions and velocities as the force pass finds them, the springs and triangles as the
/// particle indices they join, and the particles as the forces leave them.
class FirmFlightInputs {
public:
    struct Spring {
        std::size_t first, second;  ///< particle indices
        double damping, stiffness, restLength, contactDistance, tolerance;
    };
    struct Step {
        std::vector<Vec3d> positions, velocities;
        std::vector<std::uint8_t> pushing;   ///< springs outside their dead band
        std::vector<std::uint8_t> contacts;  ///< springs shorter than their contact distance
        std::vector<ParticleValues> integrated;  ///< after the forces
    };
    std::vector<Spring> springs;
    std::vector<std::size_t> corners;  ///< three per triangle
    std::vector<Step> steps;
    double stepSize;
    double shapeLow[2], shapeHigh[2];  ///< a box of squared sides' ratios around the first triangle's

    explicit FirmFlightInputs(ParticleSystem& system) : stepSize(system.stepSize) {
        std::map<const Particle*, std::size_t> index;
        for (std::size_t i = 0; i < system.particles.size(); ++i) index[&system.particles[i]] = i;
        for (const Force* force : system.forces) {
            if (!force->enabled) continue;
            if (auto* s = dynamic_cast<const SpringForce*>(force)) {
                for (const SpringForce::Pair& pair : s->pairs)
                    springs.push_back({index.at(s->particles[static_cast<std::size_t>(pair.first)]),
                                       index.at(s->particles[static_cast<std::size_t>(pair.second)]), s->damping,
                                       s->stiffness, s->restLength, s->contactDistance, s->tolerance});
            } else if (dynamic_cast<const AngleForce*>(force)) {
                for (std::size_t i = 0; i < 3; ++i) corners.push_back(index.at(force->particles[i]));
            }
        }
        const Snapshot flight(system);
        for (int k = 0; k < stepsPerFlight; ++k) {
            Step step;
            for (const Particle& p : system.particles) {
                step.positions.push_back(p.position);
                step.velocities.push_back(p.velocity);
            }
            for (std::size_t i = 0; i < springs.size(); ++i) {
                const Spring& s = springs[i];
                const double l = (step.positions[s.first] - step.positions[s.second]).length();
                if (l < s.restLength - s.tolerance || l > s.restLength + s.tolerance)
                    step.pushing.push_back(static_cast<std::uint8_t>(i));
                if (l < s.contactDistance) step.contacts.push_back(static_cast<std::uint8_t>(i));
            }
            const Snapshot before(system);
            system.clearForces();
            system.applyForces();
            for (const Particle& p : system.particles)
                step.integrated.push_back({p.mass, p.position, p.velocity, p.force});
            before.restore(system);
            system.step();
            steps.push_back(std::move(step));
        }
        flight.restore(system);
        const std::vector<Vec3d>& p = steps[0].positions;
        const double s01 = (p[corners[1]] - p[corners[0]]).lengthSquared(),
                     s12 = (p[corners[2]] - p[corners[1]]).lengthSquared(),
                     s20 = (p[corners[0]] - p[corners[2]]).lengthSquared();
        shapeLow[0] = s01 / s20 * (1 - 1e-6);
        shapeHigh[0] = s01 / s20 * (1 + 1e-6);
        shapeLow[1] = s12 / s20 * (1 - 1e-6);
        shapeHigh[1] = s12 / s20 * (1 + 1e-6);
    }
};

/// The arithmetic whose results a firm step uses, on the inputs of the steps of
/// ballStep/firm, step by step, without a branch that the recorded cases decide: every
/// spring's length and its dead band test, the force of each spring outside its band summed
/// into both ends and the velocity changes of each in contact, each triangle's squared sides
/// and a test of its shape, and the Euler update of 20 particles. No arc cosine: in flight no
/// corner leaves its band, and a triangle's shape shows it.
void usedFloor(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    const FirmFlightInputs in(host.ball.ballSystem());
    const double h = in.stepSize;
    const std::size_t particleCount = in.steps[0].positions.size();
    std::vector<double> lengths(in.springs.size());
    std::vector<Vec3d> sides(in.springs.size());
    std::vector<char> outside(in.springs.size()), shapes(in.corners.size() / 3);
    std::vector<Vec3d> forces(particleCount), velocities(particleCount), positions(particleCount),
        newVelocities(particleCount);
    std::size_t k = 0;
    for (auto _ : state) {
        const FirmFlightInputs::Step& step = in.steps[k];
        const Vec3d* p = step.positions.data();
        const Vec3d* v = step.velocities.data();
        for (std::size_t i = 0; i < in.springs.size(); ++i) {
            const FirmFlightInputs::Spring& s = in.springs[i];
            sides[i] = p[s.first] - p[s.second];
            lengths[i] = sides[i].length();
            outside[i] = lengths[i] < s.restLength - s.tolerance || lengths[i] > s.restLength + s.tolerance;
        }
        for (Vec3d& f : forces) f = Vec3d();
        for (std::size_t i : step.pushing) {
            const FirmFlightInputs::Spring& s = in.springs[i];
            const Vec3d& d = sides[i];
            const double l = lengths[i];
            const Vec3d u = d / l;
            const double m = ((dot(v[s.first] - v[s.second], d) / l) * s.damping) + ((l - s.restLength) * s.stiffness);
            const Vec3d f = m * u;
            if (l >= s.contactDistance || dot(f, d) < 0) {
                forces[s.first] -= f;
                forces[s.second] += f;
            }
        }
        for (std::size_t i : step.contacts) {
            const FirmFlightInputs::Spring& s = in.springs[i];
            const Vec3d& d = sides[i];
            const double ll = lengths[i] * lengths[i];
            velocities[s.first] = v[s.first] + ((-dot(v[s.first], d)) * d) / ll;
            velocities[s.second] = v[s.second] + ((-dot(v[s.second], d)) * d) / ll;
        }
        for (std::size_t t = 0; t < shapes.size(); ++t) {
            const Vec3d &c0 = p[in.corners[3 * t]], &c1 = p[in.corners[3 * t + 1]], &c2 = p[in.corners[3 * t + 2]];
            const double s01 = (c1 - c0).lengthSquared(), s12 = (c2 - c1).lengthSquared(), s20 = (c0 - c2).lengthSquared();
            shapes[t] = (s01 >= in.shapeLow[0] * s20) & (s01 <= in.shapeHigh[0] * s20) &
                        (s12 >= in.shapeLow[1] * s20) & (s12 <= in.shapeHigh[1] * s20);
        }
        for (std::size_t i = 0; i < particleCount; ++i) {
            const ParticleValues& q = step.integrated[i];
            positions[i] = q.position + q.velocity * h;
            newVelocities[i] = q.velocity + (q.force / q.mass) * h;
        }
        benchmark::DoNotOptimize(outside.data());
        benchmark::DoNotOptimize(shapes.data());
        benchmark::DoNotOptimize(forces.data());
        benchmark::DoNotOptimize(velocities.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(newVelocities.data());
        benchmark::ClobberMemory();
        if (++k == in.steps.size()) k = 0;
    }
    std::size_t pushing = 0, contacts = 0;
    for (const FirmFlightInputs::Step& step : in.steps) {
        pushing += step.pushing.size();
        contacts += step.contacts.size();
    }
    const double steps = static_cast<double>(in.steps.size());
    state.counters["springs"] = static_cast<double>(in.springs.size());
    state.counters["pushing"] = static_cast<double>(pushing) / steps;
    state.counters["contacts"] = static_cast<double>(contacts) / steps;
    state.counters["triangles"] = static_cast<double>(shapes.size());
}
BENCHMARK(usedFloor)->Name("floor/used");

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
