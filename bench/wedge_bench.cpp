// A wedge of 16 cells of the default shot against what it replaces: the 16 renders run one
// after another, divided by the cores the wedge spreads its cells over (the ideal); and what
// the grid's video costs on its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/host_run.h"
#include "host/base/cores.h"
#include "host/outputs/video_encoder.h"
#include "host/wedge/grid_tiler.h"

namespace {

using spring::bench::runHost;
using spring::bench::scratch;

constexpr int cells = 16;

/// CPU seconds of the children waited for so far, their own children included.
double childSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// `springhost wedge` of the default shot to the grid's video and sheet, as a user runs it.
void wedge16(benchmark::State& state) {
    const std::string dir = scratch();
    const std::vector<std::string> args = {"wedge", "--vary", "velocity z=5:20:" + std::to_string(cells), "--out",
                                           dir + "/wedge.mp4", "--out", dir + "/wedge.png"};
    double cpu = 0;
    for (auto _ : state) {
        const double before = childSeconds(), start = now();
        if (!runHost(args)) state.SkipWithError("springhost wedge failed");
        state.SetIterationTime(now() - start);
        cpu += childSeconds() - before;
    }
    state.counters["cores"] = std::min<unsigned>(static_cast<unsigned>(spring::availableCores()), cells);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

/// The ideal the wedge is held to: the 16 renders it stands for (the same values, each to a
/// video and a contact sheet, as a render writes by default), one after another, their time
/// divided by the cores the wedge spreads its cells over.
void wedgeIdeal(benchmark::State& state) {
    const std::string dir = scratch();
    const unsigned cores = std::min<unsigned>(static_cast<unsigned>(spring::availableCores()), cells);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double before = childSeconds(), start = now();
        for (int k = 0; k < cells; ++k)
            if (!runHost({"render", "--set", "velocity z=" + std::to_string(5 + k), "--out", dir + "/single.mp4", "--out",
                          dir + "/single.png"}))
                state.SkipWithError("springhost render failed");
        const double took = now() - start;
        state.SetIterationTime(took / cores);
        wall += took;
        cpu += childSeconds() - before;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cores"] = cores;
    state.counters["renders_s"] = wall / n;
    state.counters["cpu_s"] = cpu / n;
    // Their CPU time spread over every core: what their work takes at best, the wedge's too.
    state.counters["cpu_ideal_s"] = cpu / n / spring::availableCores();
}

// Seconds a run: one iteration each, repeated by the runner's repetitions; the target is
// wedge16 / wedgeIdeal at most 1.25.
BENCHMARK(wedge16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedgeIdeal)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

/// What the grid's video costs on its own: the host's encoder fed as many blank frames of the
/// grid's size as the wedge feeds it, converted as the wedge hands them over (YUV 4:2:0).
void wedgeEncoderFloor(benchmark::State& state) {
    spring::host::WedgePlan plan;
    plan.cells = spring::host::wedgeCells({spring::host::parseVary("velocity z=5:20:16")});
    plan.columns = spring::host::gridColumns({spring::host::parseVary("velocity z=5:20:16")}, plan.cells.size());
    plan.width = 960;
    plan.height = 540;
    const spring::host::GridLayout grid(plan);
    const std::string out = scratch() + "/blank.mp4";
    const std::vector<std::uint8_t> blank(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height) * 3 / 2, 0);
    for (auto _ : state) {
        spring::host::VideoEncoder encoder(out, spring::host::VideoEncoder::Format::mp4, grid.width, grid.height, 60,
                                           spring::host::VideoQuality::normal, out,
                                           spring::host::VideoEncoder::Input::yuv420p);
        for (int n = 0; n < 300; ++n) encoder.write(blank.data());
        encoder.finish();
    }
    state.counters["width"] = grid.width;
    state.counters["height"] = grid.height;
}
BENCHMARK(wedgeEncoderFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
