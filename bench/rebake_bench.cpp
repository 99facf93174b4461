// The viewer's loop: a control changed, and the whole 300-frame default shot simulated anew in
// the background until every frame is in the timeline's cache (rebake/300); and a jump from
// frame 0 to frame 299 of the cached shot, restored and drawn at 1280x720 (rebake/jump).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>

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

void rebake(benchmark::State& state) {
    spring::bench::glContext();
    const auto frames = static_cast<std::size_t>(state.range(0));
    Shot shot(viewersShot(frames));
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
BENCHMARK(rebake)->Name("rebake")->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime();

void jump(benchmark::State& state) {
    // Drawn as the window draws it, into a picture of its size.
    const spring::HeadlessGL& gl = spring::bench::glContext();
    (void)gl;
    Shot shot(viewersShot(300));
    shot.start();
    LiveTimeline timeline(shot);
    timeline.finish(std::chrono::seconds(60));
    const Stage stage;
    const StageView view(stage, OrbitCamera().view(), 1280, 720);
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

}  // namespace
