// The host's render of the default shot against what the encoder alone costs: the shot's own
// frames, recorded beforehand, through the same ffmpeg command and pipe (the host's own encoder);
// and the jelly look against the plug-in's own, to a video and in the pictures alone.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/host_run.h"
#include "host/outputs/png_sequence.h"
#include "host/outputs/video_encoder.h"

namespace {

using spring::bench::runHost;
using spring::bench::scratch;

constexpr int width = 960, height = 540, frames = 300;
constexpr double fps = 60;
constexpr std::size_t frameBytes = std::size_t{width} * height * 4;

/// The default shot's frames as the host reads them back (BGRA, rows bottom-up), recorded
/// once through a PNG sequence of springhost's own; empty if that failed.
const std::vector<std::uint8_t>& recordedShot() {
    static const std::vector<std::uint8_t> shot = [] {
        const std::string dir = scratch() + "/frames/";
        std::vector<std::uint8_t> pixels(frameBytes * frames);
        if (!runHost({"render", "--size", "960x540", "--frames", "300", "--fps", "60", "--out", dir})) return std::vector<std::uint8_t>();
        for (std::size_t n = 0; n < frames; ++n) {
            png_image image;
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            const std::string file = dir + spring::host::PngSequence::fileName(n);
            if (!png_image_begin_read_from_file(&image, file.c_str())) return std::vector<std::uint8_t>();
            image.format = PNG_FORMAT_BGRA;
            // A negative stride stores the rows bottom-up.
            if (image.width != width || image.height != height ||
                !png_image_finish_read(&image, nullptr, &pixels[n * frameBytes], -width * 4, nullptr))
                return std::vector<std::uint8_t>();
        }
        std::filesystem::remove_all(dir);
        return pixels;
    }();
    return shot;
}

void render(benchmark::State& state) {
    const std::string out = scratch() + "/shot.mp4";
    const std::vector<std::string> args = {"render", "--size", "960x540",
                                           "--frames", "300", "--fps", "60", "--out", out};
    for (auto _ : state) {
        if (!runHost(args)) state.SkipWithError("springhost render failed");
    }
    state.counters["frames"] = frames;
}

/// The default shot as --look asks it drawn (state.range(0): 0 plain, 1 jelly), to an MP4 as
/// `render` writes it, or (range(1) = 1) only into a contact sheet, the pictures' own cost.
void renderLook(benchmark::State& state) {
    const bool jelly = state.range(0) == 1, video = state.range(1) == 0;
    const std::string out = scratch() + (video ? "/look.mp4" : "/look.png");
    const std::vector<std::string> args = {"render", "--size", "960x540", "--frames", "300", "--fps", "60", "--look",
                                           jelly ? "jelly" : "plain", "--out", out};
    for (auto _ : state) {
        if (!runHost(args)) state.SkipWithError("springhost render failed");
    }
    state.counters["frames"] = frames;
}

void encoderFloor(benchmark::State& state) {
    const std::string out = scratch() + "/floor.mp4";
    const std::vector<std::uint8_t>& shot = recordedShot();
    if (shot.empty()) {
        state.SkipWithError("recording the shot's frames failed");
        return;
    }
    for (auto _ : state) {
        spring::host::VideoEncoder encoder(out, spring::host::VideoEncoder::Format::mp4, width, height, fps,
                                           spring::host::VideoQuality::normal, out);
        for (std::size_t n = 0; n < frames; ++n) encoder.write(&shot[n * frameBytes]);
        encoder.finish();
    }
    state.counters["frames"] = frames;
}

// Seconds a run: one iteration each, repeated by the runner's repetitions.
BENCHMARK(render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(encoderFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(renderLook)->ArgNames({"jelly", "sheet"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

}  // namespace
