// The viewer's loop: a control changed, and the whole 300-frame default shot simulated anew in
// the background until every frame is in the timeline's cache (rebake/300); and a jump from
// frame 0 to frame 299 of the cached shot, restored and drawn at 1280x720 (rebake/jump); the
// memory a long shot's background run takes (rebakeMemory); the re-bake of a directed shot
// (rebakeDirected/300); and the background let go of in the middle of a long shot, as when the
// window closes (rebake/stop).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/flight.h"
#include "host/gl/stage.h"
#include "host/shot/live_timeline.h"
#include "host/shot/stage_view.h"

namespace {

using namespace spring::host;
constexpr std::int32_t bounce = 19;

/// The default shot of `frames` frames on the viewer's cached timeline.
ShotDef viewersShot(std::size_t frames) {
    ShotDef def;
    def.plugin = SPRING_MODULE_PATH;
    def.clock = FrameClock::uniform(frames, 60.0);
    def.mode = ClockMode::cached;
    def.keepInitialState = true;
    return def;
}

/// The same directed: pulled toward its flight (goal 0.3) and pressed against the Wuson statue
/// of assimp's test models, turned to meet the ball, from its first contact to the end.
ShotDef directedShot(std::size_t frames) {
    ShotDef def = viewersShot(frames);
    def.directing.colliders.push_back({"/usr/share/assimp/models/OBJ/WusonOBJ.obj", ""});
    for (const auto& [label, value] : {std::make_pair("goal", 0.3), std::make_pair("collider 1 z", -20.0),
                                       std::make_pair("collider 1 rotate", 90.0)}) {
        Setting s;
        s.text = label;
        s.key = label;
        s.value = value;
        def.settings.push_back(s);
    }
    return def;
}

void rebake(benchmark::State& state, bool directed) {
    spring::bench::glContext();
    const auto frames = static_cast<std::size_t>(state.range(0));
    Shot shot(directed ? directedShot(frames) : viewersShot(frames));
    shot.start();
    LiveTimeline timeline(shot);
    timeline.finish(std::chrono::seconds(60));
    double value = 0.5;
    for (auto _ : state) {
        const ControlTable before = shot.controls();
        value = value == 0.5 ? 0.6 : 0.5;
        shot.controls().set(bounce, value);
        const auto start = std::chrono::steady_clock::now();
        timeline.changed(before);
        timeline.finish(std::chrono::seconds(60));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (timeline.baked() != frames) state.SkipWithError("not every frame came in");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}
BENCHMARK_CAPTURE(rebake, plain, false)->Name("rebake")->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(rebake, directed, true)->Name("rebakeDirected")->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime();

/// The window closed while the background simulates a long shot: the live timeline let go of
/// mid-run, its worker stopping between two frames and joined.
void stop(benchmark::State& state) {
    spring::bench::glContext();
    for (auto _ : state) {
        state.PauseTiming();
        std::chrono::duration<double> took{};
        {
            Shot shot(viewersShot(1000000));
            shot.start();
            std::optional<LiveTimeline> timeline(std::in_place, shot);
            while (timeline->baked() < 20000) timeline->finish(std::chrono::milliseconds(5));
            if (!timeline->baking()) state.SkipWithError("the background was done before it was stopped");
            const auto start = std::chrono::steady_clock::now();
            timeline.reset();
            took = std::chrono::steady_clock::now() - start;
        }
        state.ResumeTiming();
        state.SetIterationTime(took.count());
    }
}
BENCHMARK(stop)->Name("rebake/stop")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void jumpOn(benchmark::State& state, const spring::HeadlessGL& window);

void jump(benchmark::State& state) {
    // Drawn as the window draws it, into a picture of its size: a surface of 1280 x 720 of its
    // own (the benchmarks' shared one is 64 x 64, where nearly every pixel is clipped away),
    // the shared one current again afterwards.
    spring::bench::glContext();
    {
        const spring::HeadlessGL window(1280, 720);
        jumpOn(state, window);
    }
    spring::bench::glContext().makeCurrent();
}

void jumpOn(benchmark::State& state, const spring::HeadlessGL& window) {
    Shot shot(viewersShot(300));
    shot.start();
    LiveTimeline timeline(shot);
    timeline.finish(std::chrono::seconds(60));
    const Stage stage;
    const StageView view(stage, OrbitCamera().view(), window.width(), window.height());
    for (auto _ : state) {
        shot.showTimelineFrame(0, view);
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        shot.showTimelineFrame(299, view);
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(jump)->Name("rebake/jump")->Unit(benchmark::kMillisecond)->UseManualTime();

/// The process's resident bytes now (VmRSS) or at their peak since the last reset (VmHWM);
/// 0 if they cannot be read.
double residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return 1024.0 * std::strtod(line.c_str() + key.size(), nullptr);
    return 0;
}

/// A shot of 1,000,000 frames simulated in the background with the cache at its default
/// budget, the live timeline waited on once until the background is done: the process's peak
/// resident memory over that (its peak reset first), where it stood before, and what the shot
/// added to it beyond the budget. Run it in a process of its own, without a warm-up (the
/// memory a run before it freed stays the process's).
void rebakeMemory(benchmark::State& state) {
    spring::bench::glContext();
    constexpr std::size_t frames = 1000000;
    for (auto _ : state) {
        // Writing 5 makes the peak the present resident size.
        if (!(std::ofstream("/proc/self/clear_refs") << "5")) {
            state.SkipWithError("cannot reset the peak resident size");
            return;
        }
        const double before = residentBytes("VmRSS");
        std::size_t cached = 0, budget = 0;
        {
            Shot shot(viewersShot(frames));
            shot.start();
            LiveTimeline timeline(shot);
            timeline.finish(std::chrono::minutes(10));
            cached = timeline.baked();
            budget = shot.cache()->budget();
            if (!shot.cache()->full() || timeline.baking()) state.SkipWithError("the cache did not fill");
        }
        const double peak = residentBytes("VmHWM");
        state.counters["peakMB"] = peak / (1 << 20);
        state.counters["beforeMB"] = before / (1 << 20);
        state.counters["budgetMB"] = static_cast<double>(budget) / (1 << 20);
        state.counters["overBudgetMB"] = (peak - static_cast<double>(budget)) / (1 << 20);
        state.counters["addedOverBudgetMB"] = (peak - before - static_cast<double>(budget)) / (1 << 20);
        state.counters["cachedFrames"] = static_cast<double>(cached);
    }
}
BENCHMARK(rebakeMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
