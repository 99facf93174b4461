// How a step's cost grows with the size of the system: a chain of N particles joined by N - 1
// springs, from a thousand to a million.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "bench/flight.h"
#include "physics/spring_force.h"

using namespace spring;
using namespace spring::bench;

namespace {

/// N particles in a line, each joined to the next by a spring of two particles and one pair,
/// built as the ball builds its springs. Spaced 5 % past the rest length and at rest, so that
/// every spring acts: none lies in its dead band, none is in contact.
struct Chain {
    ParticleSystem system{1.0 / 60.0};
    std::deque<SpringForce> springs;  // registered forces must never move

    explicit Chain(std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) system.addParticle(Vec3d(1.05 * i, 0.0, 0.0), Vec3d(), 1.0);
        for (std::int32_t i = 0; i + 1 < n; ++i) {
            SpringForce& s = springs.emplace_back(0.25, 0.6, 1.0, 0.5, 0.001);
            s.attach(system.particleAt(i));
            s.attach(system.particleAt(i + 1));
            s.addPair(0, 1);
            system.addForce(s);
        }
    }
};

/// Steps after which the chain is put back as it was built: only its two ends move meanwhile,
/// so every run steps a chain whose springs all still act.
constexpr int stepsPerStretch = 600;

void scale(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    auto chain = std::make_unique<Chain>(n);
    ParticleSystem& system = chain->system;
    const Snapshot built(system);
    system.step();  // the scratch arrays are sized on the first step
    built.restore(system);
    int steps = 0;
    for (auto _ : state) {
        system.step();
        if (++steps == stepsPerStretch) {
            state.PauseTiming();
            built.restore(system);
            steps = 0;
            state.ResumeTiming();
        }
    }
    // Seconds per spring and step; the console shows it with an SI prefix ("12n" is 12 ns).
    state.counters["per_spring"] =
        benchmark::Counter(n - 1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(scale)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
