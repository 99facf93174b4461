// A bake: springhost render writing only the point caches (trace and PC2), no picture, run
// as a user runs it (process start, plug-in load and EGL set-up included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/host_run.h"

namespace {

using spring::bench::runHost;
using spring::bench::scratch;

void bake(benchmark::State& state) {
    const auto frames = state.range(0);
    const std::string trace = scratch() + "/bake.csv", pc2 = scratch() + "/bake.pc2";
    const std::vector<std::string> args = {"render", "--frames", std::to_string(frames), "--fps", "60",
                                           "--trace", trace, "--pc2", pc2};
    for (auto _ : state) {
        // Not timed: the last run's files, which replacing would make the kernel drop.
        std::remove(trace.c_str());
        std::remove(pc2.c_str());
        const auto start = std::chrono::steady_clock::now();
        if (!runHost(args)) state.SkipWithError("springhost render failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * frames);  // frames a second
}
BENCHMARK(bake)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
