// The host's render of the default shot against what the encoder alone costs: the same number
// of blank frames of the same size through the same ffmpeg command (the host's own encoder).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/outputs/video_encoder.h"

extern char** environ;

namespace {

constexpr int width = 960, height = 540, frames = 300;
constexpr double fps = 60;

/// A fresh directory for the videos, so that a run never writes beside the sources.
const std::string& scratch() {
    static const std::string dir = [] {
        char name[] = "/tmp/spring-bench-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

/// Runs springhost as a user would, its messages sent nowhere; true when it succeeded.
bool runHost(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void render(benchmark::State& state) {
    const std::string out = scratch() + "/shot.mp4";
    const std::vector<std::string> args = {SPRINGHOST_PATH, "render", "--size", "960x540",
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
