// The host's render of the default shot against what the encoder alone costs: the same number
// of blank frames of the same size through the same ffmpeg command (the host's own encoder).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/host_run.h"
#include "host/outputs/video_encoder.h"

namespace {

using spring::bench::runHost;
using spring::bench::scratch;

constexpr int width = 960, height = 540, frames = 300;
constexpr double fps = 60;

void render(benchmark::State& state) {
    const std::string out = scratch() + "/shot.mp4";
    const std::vector<std::string> args = {"render", "--size", "960x540",
                                           "--frames", "300", "--fps", "60", "--out", out};
    for (auto _ : state) {
        if (!runHost(args)) state.SkipWithError("springhost render failed");
    }
    state.counters["frames"] = frames;
}

void encoderFloor(benchmark::State& state) {
    const std::string out = scratch() + "/blank.mp4";
    const std::vector<std::uint8_t> blank(static_cast<std::size_t>(width) * height * 4, 0);
    for (auto _ : state) {
        spring::host::VideoEncoder encoder(out, spring::host::VideoEncoder::Format::mp4, width, height, fps, out);
        for (int n = 0; n < frames; ++n) encoder.write(blank.data());
        encoder.finish();
    }
    state.counters["frames"] = frames;
}

// Seconds a run: one iteration each, repeated by the runner's repetitions.
BENCHMARK(render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(encoderFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
