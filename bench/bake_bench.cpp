// A bake: springhost render writing only point caches, no picture, run as a user runs it
// (process start, plug-in load and EGL set-up included): to the trace and PC2 together
// (bake/N), and to PC2 alone (bakePc2/N), from a few hundred frames to a few hundred thousand
// (PC2 alone to a million), so that the cost of a frame can be read at both ends. Written
// into memory (tmpfs): on a disk, a long bake's later frames wait on the write-back of the
// earlier ones, which is the disk's cost, not the bake's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/host_run.h"

namespace {

using spring::bench::runHost;
using spring::bench::memoryScratch;

void bakeTo(benchmark::State& state, bool trace) {
    const auto frames = state.range(0);
    const std::string csv = memoryScratch() + "/bake.csv", pc2 = memoryScratch() + "/bake.pc2";
    std::vector<std::string> args = {"render", "--frames", std::to_string(frames), "--fps", "60", "--pc2", pc2};
    if (trace) args.insert(args.end(), {"--trace", csv});
    // The caches and the provenance each keeps beside it.
    const std::string files[] = {csv, csv + ".json", pc2, pc2 + ".json"};
    for (auto _ : state) {
        // Not timed: the last run's files, which replacing would make the kernel drop.
        for (const std::string& file : files) std::remove(file.c_str());
        const auto start = std::chrono::steady_clock::now();
        if (!runHost(args)) state.SkipWithError("springhost render failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    for (const std::string& file : files) std::remove(file.c_str());
    state.SetItemsProcessed(state.iterations() * frames);  // frames a second
}

void bake(benchmark::State& state) { bakeTo(state, true); }
void bakePc2(benchmark::State& state) { bakeTo(state, false); }

BENCHMARK(bake)->Arg(300)->Arg(3000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(bakePc2)->Arg(300)->Arg(3000)->Arg(30000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
