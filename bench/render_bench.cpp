// The host's render of the default shot against what x264 alone costs on the same frames
// (x264Alone: ffmpeg with the render's own command, reading the planes the render sends from
// a file), and against the host's encoder fed those frames (encoderFloor: its conversion, pipe
// and ffmpeg); and a 1080p render at each quality,
// and the jelly look against the plug-in's own, to a video and in the pictures alone; and the
// conversion of a frame to YUV 4:2:0 alone.
#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/host_run.h"
#include "host/outputs/png_sequence.h"
#include "host/video/video_encoder.h"
#include "host/video/yuv_converter.h"

namespace {

using spring::bench::runCommand;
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

const std::vector<std::string> renderArgs(const std::string& out) {
    return {"render", "--size", "960x540", "--frames", "300", "--fps", "60", "--out", out};
}

void render(benchmark::State& state) {
    const std::string out = scratch() + "/shot.mp4";
    for (auto _ : state) {
        if (!runHost(renderArgs(out))) state.SkipWithError("springhost render failed");
    }
    state.counters["frames"] = frames;
}

/// The whole file's bytes; empty if it cannot be read.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// x264 alone: the render's own ffmpeg command, reading the YUV 4:2:0 planes that the render
/// sends it (the shot's frames through the host's converter) from a file instead of the
/// pipe. Its video must be the render's byte for byte, which is checked before any timing.
void x264Alone(benchmark::State& state) {
    const std::vector<std::uint8_t>& shot = recordedShot();
    if (shot.empty()) {
        state.SkipWithError("recording the shot's frames failed");
        return;
    }
    const std::string planes = scratch() + "/shot.yuv", out = scratch() + "/x264.mp4", rendered = scratch() + "/check.mp4";
    {
        spring::host::YuvConverter converter(width, height);
        std::ofstream file(planes, std::ios::binary);
        for (std::size_t n = 0; n < frames; ++n)
            file.write(reinterpret_cast<const char*>(converter.convert(&shot[n * frameBytes])),
                       static_cast<std::streamsize>(converter.frameBytes()));
    }
    const std::vector<std::string> command =
        spring::host::VideoEncoder::command(out, spring::host::VideoEncoder::Format::mp4, width, height, fps,
                                            spring::host::VideoQuality::normal, 0, planes);
    if (!runCommand(command) || !runHost(renderArgs(rendered)) || contents(out) != contents(rendered) ||
        contents(out).empty()) {
        state.SkipWithError("x264 alone did not encode the render's video byte for byte");
        return;
    }
    for (auto _ : state) {
        if (!runCommand(command)) state.SkipWithError("ffmpeg failed");
    }
    state.counters["frames"] = frames;
}

/// A 1080p render of the default shot at one quality.
void render1080(benchmark::State& state, const char* quality) {
    const std::string out = scratch() + "/shot1080.mp4";
    const std::vector<std::string> args = {"render", "--size", "1080p", "--frames", "300", "--fps", "60",
                                           "--quality", quality, "--out", out};
    for (auto _ : state) {
        if (!runHost(args)) state.SkipWithError("springhost render failed");
    }
    struct stat st {};
    state.counters["bytes"] = stat(out.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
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

/// One frame of the shot converted to YUV 4:2:0 as the encoder converts it: the frames in
/// turn, each copied first (not timed) into the next of the encoder's three slots, as its
/// write() does, and converted from there; by the host's converter, and by ffmpeg's scaler
/// that it gives the same planes as.
template <class Converter>
void convertWith(benchmark::State& state) {
    const std::vector<std::uint8_t>& shot = recordedShot();
    if (shot.empty()) {
        state.SkipWithError("recording the shot's frames failed");
        return;
    }
    Converter converter(width, height);
    std::vector<std::vector<std::uint8_t>> slots(3, std::vector<std::uint8_t>(frameBytes));
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t>& slot = slots[n % slots.size()];
        std::memcpy(slot.data(), &shot[n * frameBytes], frameBytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(converter.convert(slot.data()));
        n = (n + 1) % frames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(convertWith<spring::host::YuvConverter>)->Name("convert/960x540")->Unit(benchmark::kMillisecond);
BENCHMARK(convertWith<spring::host::SwsYuvConverter>)->Name("convertScaler/960x540")->Unit(benchmark::kMillisecond);

// Seconds a run: one iteration each, repeated by the runner's repetitions.
BENCHMARK(render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(x264Alone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(encoderFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(renderLook)->ArgNames({"jelly", "sheet"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(render1080, draft, "draft")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(render1080, normal, "normal")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
