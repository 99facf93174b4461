// floor/flat: the firm ball's step written as plainly as its arithmetic allows, on arrays
// per field, with the bits of ballSystem's own step (checked over a whole flight before any
// timing). What ballStep/firm costs beyond it is the engine's own overhead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/flight.h"
#include "physics/angle_force.h"
#include "physics/spring_force.h"

using namespace spring;
using namespace spring::bench;
using spring::testing::QuietHost;

namespace {

/// Any square within this share of a band edge or the contact distance's square is told by
/// its root, as the step tells it: far above every rounding between the two tests.
constexpr double bandGuard = 1e-12;

/// The firm ball as plain arrays: its particles' fields, its springs (each a pair of particle
/// indices and its parameters) and its triangles (each the springs along its sides and its
/// shape box). Made from a ball's system, whose forces must be springs, a disabled gravity and
/// angle forces after them, every triangle's sides among the springs.
class FlatBall {
public:
    std::string refusal;  ///< why the system cannot be stepped flat; empty if it can

    explicit FlatBall(const ParticleSystem& system) : h_(system.stepSize) {
        std::map<const Particle*, std::int32_t> index;
        for (const Particle& p : system.particles) {
            index[&p] = static_cast<std::int32_t>(mass_.size());
            mass_.push_back(p.mass);
        }
        position_.resize(mass_.size());
        velocity_.resize(mass_.size());
        force_.resize(mass_.size());
        std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> springOf;
        std::vector<std::int32_t> source(mass_.size());
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int32_t>(i);
        for (const Force* f : system.forces) {
            if (!f->enabled) continue;
            if (const auto* s = dynamic_cast<const SpringForce*>(f)) {
                for (const SpringForce::Pair& pair : s->pairs) {
                    const std::int32_t a = index.at(s->particles[static_cast<std::size_t>(pair.first)]);
                    const std::int32_t b = index.at(s->particles[static_cast<std::size_t>(pair.second)]);
                    springOf[{std::min(a, b), std::max(a, b)}] = static_cast<std::int32_t>(springs_.size());
                    springs_.push_back(makeSpring(*s, a, b));
                }
            } else if (const auto* t = dynamic_cast<const AngleForce*>(f)) {
                std::int32_t c[3];
                for (int k = 0; k < 3; ++k) c[k] = index.at(t->particles[static_cast<std::size_t>(k)]);
                Triangle triangle{};
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t a = c[k], b = c[(k + 1) % 3];
                    const auto found = springOf.find({std::min(a, b), std::max(a, b)});
                    if (found == springOf.end()) refusal = "a triangle side without a spring";
                    else triangle.side[k] = found->second;
                }
                for (int k = 0; k < 2; ++k) {
                    triangle.low[k] = t->shapeLow()[k];
                    triangle.high[k] = t->shapeHigh()[k];
                }
                triangles_.push_back(triangle);
                // The hand-ons of a triangle that receives no force: corner 2 and then 1 take
                // corner 0's velocity, corner 0 takes corner 1's.
                const std::int32_t v0 = source[static_cast<std::size_t>(c[0])], v1 = source[static_cast<std::size_t>(c[1])];
                source[static_cast<std::size_t>(c[2])] = v0;
                source[static_cast<std::size_t>(c[0])] = v1;
                source[static_cast<std::size_t>(c[1])] = v0;
            } else {
                refusal = "a force that is neither a spring nor an angle force";
            }
        }
        for (std::size_t i = 0; i < source.size(); ++i)
            if (source[i] != static_cast<std::int32_t>(i)) handOns_.push_back({static_cast<std::int32_t>(i), source[i]});
        squares_.resize(springs_.size());
        handed_.resize(handOns_.size());
    }

    void load(const ParticleSystem& system) {
        std::size_t i = 0;
        for (const Particle& p : system.particles) {
            position_[i] = p.position;
            velocity_[i] = p.velocity;
            ++i;
        }
    }

    /// Whether every particle's position, velocity and force has the bits of system's.
    bool same(const ParticleSystem& system) const {
        std::size_t i = 0;
        for (const Particle& p : system.particles) {
            if (std::memcmp(&position_[i], &p.position, sizeof(Vec3d)) != 0 ||
                std::memcmp(&velocity_[i], &p.velocity, sizeof(Vec3d)) != 0 ||
                std::memcmp(&force_[i], &p.force, sizeof(Vec3d)) != 0)
                return false;
            ++i;
        }
        return true;
    }

    /// Steps in which a triangle left its shape box: the flat step does not follow those.
    int deformed = 0;

    void step() {
        Vec3d* const p = position_.data();
        Vec3d* const v = velocity_.data();
        Vec3d* const f = force_.data();
        double* const squares = squares_.data();
        const std::size_t particles = mass_.size(), springs = springs_.size(), handOns = handOns_.size();
        for (std::size_t i = 0; i < particles; ++i) f[i] = Vec3d();
        for (std::size_t k = 0; k < springs; ++k) {
            const Spring& s = springs_[k];
            const Vec3d d = p[s.a] - p[s.b];
            const double square = d.lengthSquared();
            squares[k] = square;
            // Inside the band and out of contact for sure: nothing to add, no root needed.
            if (square > s.insideFrom && square < s.insideTo && square > s.clearFrom) continue;
            const double l = std::sqrt(square);
            if (l == 0.0) continue;
            if (l < s.bandLow || l > s.bandHigh) {
                const Vec3d u = d / l;
                const double m = ((dot(v[s.a] - v[s.b], d) / l) * s.damping) + ((l - s.restLength) * s.stiffness);
                const Vec3d push = m * u;
                if (l >= s.contactDistance || dot(push, d) < 0) {
                    f[s.a] -= push;
                    f[s.b] += push;
                }
            }
            if (l < s.contactDistance) {
                const double ll = l * l;
                const double ma = dot(v[s.a], d);
                if (ma > 0) v[s.a] += ((-ma) * d) / ll;
                const double mb = dot(v[s.b], d);
                if (mb > 0) v[s.b] += ((-mb) * d) / ll;
            }
        }
        bool keep = true;
        for (const Triangle& t : triangles_) {
            const double s01 = squares[t.side[0]], s12 = squares[t.side[1]], s20 = squares[t.side[2]];
            keep &= (s20 >= 1e-100) & (s20 <= 1e100) & (s01 >= t.low[0] * s20) & (s01 <= t.high[0] * s20) &
                    (s12 >= t.low[1] * s20) & (s12 <= t.high[1] * s20);
        }
        deformed += !keep;
        Vec3d* const handed = handed_.data();
        const HandOn* const moves = handOns_.data();
        for (std::size_t k = 0; k < handOns; ++k) handed[k] = v[moves[k].from];
        for (std::size_t k = 0; k < handOns; ++k) v[moves[k].to] = handed[k];
        const double h = h_;
        for (std::size_t i = 0; i < particles; ++i) {
            const Vec3d w = v[i], g = f[i];
            const double m = mass_[i];
            p[i].x = p[i].x + w.x * h;
            p[i].y = p[i].y + w.y * h;
            p[i].z = p[i].z + w.z * h;
            v[i].x = w.x + (g.x / m) * h;
            v[i].y = w.y + (g.y / m) * h;
            v[i].z = w.z + (g.z / m) * h;
        }
    }

private:
    struct Spring {
        std::int32_t a, b;
        double damping, stiffness, restLength, contactDistance;
        double bandLow, bandHigh;          ///< restLength -+ tolerance, as the step rounds them
        double insideFrom, insideTo;       ///< squares surely inside the band; NaN: none
        double clearFrom;                  ///< squares surely out of contact; NaN: none
    };
    struct Triangle {
        std::int32_t side[3];  ///< springs along sides 01, 12 and 20
        double low[2], high[2];
    };
    struct HandOn {
        std::int32_t to, from;
    };

    static Spring makeSpring(const SpringForce& s, std::int32_t a, std::int32_t b) {
        const double nan = std::nan("");
        const double low = s.restLength - s.tolerance, high = s.restLength + s.tolerance;
        const auto sane = [](double x) { return x >= 1e-100 && x <= 1e100; };
        Spring out{a, b, s.damping, s.stiffness, s.restLength, s.contactDistance, low, high, nan, nan, nan};
        if (sane(low) && sane(high)) {
            out.insideFrom = low * low * (1 + bandGuard);
            out.insideTo = high * high * (1 - bandGuard);
        }
        if (sane(s.contactDistance)) out.clearFrom = s.contactDistance * s.contactDistance * (1 + bandGuard);
        return out;
    }

    double h_;
    std::vector<double> mass_;
    std::vector<Vec3d> position_, velocity_, force_;
    std::vector<Spring> springs_;
    std::vector<double> squares_;
    std::vector<Triangle> triangles_;
    std::vector<HandOn> handOns_;
    std::vector<Vec3d> handed_;
};

/// The flat step on the ball of ballStep/firm, from the same flight and put back as often.
void flatFloor(benchmark::State& state) {
    QuietHost host;
    startFlight(host, 0.0);
    ParticleSystem& system = host.ball.ballSystem();
    FlatBall flat(system);
    if (!flat.refusal.empty()) {
        state.SkipWithError(flat.refusal.c_str());
        return;
    }
    // Step for step beside the ball's own step, every bit compared, then the ball put back.
    const Snapshot flight(system);
    flat.load(system);
    for (int k = 0; k < stepsPerFlight; ++k) {
        system.step();
        flat.step();
        if (!flat.same(system) || flat.deformed != 0) {
            state.SkipWithError(("the flat step differs from the ball's at step " + std::to_string(k)).c_str());
            return;
        }
    }
    flight.restore(system);
    flat.load(system);
    int steps = 0;
    for (auto _ : state) {
        flat.step();
        if (++steps == stepsPerFlight) {
            flat.load(system);
            steps = 0;
        }
    }
    benchmark::DoNotOptimize(flat);
}
BENCHMARK(flatFloor)->Name("floor/flat");

}  // namespace
