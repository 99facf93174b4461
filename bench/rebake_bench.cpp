// The viewer's loop: a control changed, and the whole 300-frame default shot simulated anew in
// the background until every frame is in the timeline's cache (rebake/300); and a jump from
// frame 0 to frame 299 of the cached shot, restored and drawn at 1280x720 (rebake/jump); and the
// re-bake of a directed shot (rebakeDirected/300).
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
