// A wedge of 16 cells of the default shot against its floor: the larger of the grid's x264
// encode alone and the work of the cells' drawing and of that encode spread over the cores;
// and wedges of 4 to 64 smaller cells, whose time must grow with the cells.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_run.h"
#include "host/base/cores.h"
#include "host/video/video_encoder.h"
#include "host/wedge/grid_tiler.h"

extern char** environ;

namespace {

using spring::bench::runCommand;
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

/// The whole file's bytes; empty if it cannot be read.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// CPU seconds of a finished child, its own children included.
double cpuOf(const rusage& usage) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// What wedge16's grid MP4 gets from the wedge: ffmpeg's arguments and the YUV 4:2:0 planes
/// it reads, caught by an ffmpeg of the benchmark's own on the wedge's PATH that keeps a copy
/// of its input and hands it to the real one; and the wedge's video.
struct GridCapture {
    std::vector<std::string> command;  ///< the wedge's ffmpeg command, reading the planes' file
    std::string planes, video;
    bool ok = false;

    GridCapture() {
        const std::string dir = scratch() + "/capture";
        std::filesystem::create_directories(dir + "/bin");
        planes = dir + "/grid.yuv";
        video = dir + "/wedge.mp4";
        const std::string args = dir + "/args.txt", wrapper = dir + "/bin/ffmpeg";
        std::string real;
        for (const char* d : {"/usr/local/bin", "/usr/bin", "/bin"})
            if (real.empty() && access((std::string(d) + "/ffmpeg").c_str(), X_OK) == 0) real = std::string(d) + "/ffmpeg";
        if (real.empty()) return;
        std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << "'\ntee '" << planes << "' | exec '"
                               << real << "' \"$@\"\n";
        chmod(wrapper.c_str(), 0755);
        const std::string path = dir + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", path.c_str(), 1);
        const bool ran = runHost({"wedge", "--vary", "velocity z=5:20:" + std::to_string(cells), "--out", video});
        setenv("PATH", saved.c_str(), 1);
        if (!ran) return;
        std::ifstream in(args);
        for (std::string word; std::getline(in, word);) command.push_back(word == "-" ? planes : word);
        if (command.empty()) return;
        command.insert(command.begin(), "ffmpeg");
        command.back() = dir + "/alone.mp4";
        ok = runCommand(command) && contents(command.back()) == contents(video) && !contents(video).empty();
    }
};

/// The floor wedge16 is held to: the larger of the grid's x264 encode alone (the wedge's own
/// ffmpeg command on the planes it sends, its video checked byte for byte against the
/// wedge's) and the CPU time of the 16 cells' drawing (each render as the wedge runs it,
/// streaming to nowhere, all at once) and of that encode together, over the cores.
void wedgeFloor(benchmark::State& state) {
    static const GridCapture grid;
    if (!grid.ok) {
        state.SkipWithError("the grid's encode alone did not give the wedge's video byte for byte");
        return;
    }
    const int cores = spring::availableCores();
    // The cells' environment, as the wedge sets it: their rasterisers in their own threads.
    const std::string threads = "LP_NUM_THREADS=" + std::to_string(cores / cells > 1 ? cores / cells : 0);
    double encodeTotal = 0, encodeCpuTotal = 0, cellsCpuTotal = 0;
    for (auto _ : state) {
        double start = now();
        rusage usage{};
        if (!runCommand(grid.command, &usage)) state.SkipWithError("ffmpeg");
        const double encode = now() - start, encodeCpu = cpuOf(usage);
        // The cells, all at once, each streaming into a pipe that a thread reads and throws
        // away, as the wedge reads its cells (a render refuses to stream to /dev/null).
        std::vector<pid_t> running;
        std::vector<std::thread> readers;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) environment.emplace_back(*e);
        environment.push_back(threads);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (int k = 0; k < cells; ++k) {
            std::vector<std::string> cell = {SPRINGHOST_PATH, "render", "--set", "velocity z=" + std::to_string(5 + k), "--out", "-"};
            std::vector<char*> cellArgv;
            for (std::string& w : cell) cellArgv.push_back(w.data());
            cellArgv.push_back(nullptr);
            int stream[2];
            if (pipe2(stream, O_CLOEXEC) != 0) {
                state.SkipWithError("pipe");
                break;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, stream[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t child = -1;
            if (posix_spawn(&child, cellArgv[0], &actions, nullptr, cellArgv.data(), envp.data()) == 0) running.push_back(child);
            posix_spawn_file_actions_destroy(&actions);
            close(stream[1]);
            readers.emplace_back([fd = stream[0]] {
                static thread_local std::vector<char> sink(1 << 20);
                while (read(fd, sink.data(), sink.size()) > 0) {
                }
                close(fd);
            });
        }
        double cellsCpu = 0;
        for (pid_t child : running) {
            int status = 0;
            rusage cellUsage{};
            wait4(child, &status, 0, &cellUsage);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a cell's render failed");
            cellsCpu += cpuOf(cellUsage);
        }
        for (std::thread& reader : readers) reader.join();
        state.SetIterationTime(std::max(encode, (encodeCpu + cellsCpu) / cores));
        encodeTotal += encode;
        encodeCpuTotal += encodeCpu;
        cellsCpuTotal += cellsCpu;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["encode_s"] = encodeTotal / n;
    state.counters["encode_cpu_s"] = encodeCpuTotal / n;
    state.counters["cells_cpu_s"] = cellsCpuTotal / n;
    state.counters["cores"] = cores;
}

/// A wedge of N cells of 480 x 270 (velocity z from 5 to 20), to video and sheet: its time
/// grows with its cells' frames, from 4 to 64 (past 48 the cells go through PNG sequences,
/// one a core at a time).
void wedge(benchmark::State& state) {
    const std::string dir = scratch();
    const std::vector<std::string> args = {"wedge", "--vary", "velocity z=5:20:" + std::to_string(state.range(0)), "--size",
                                           "480x270", "--out", dir + "/wedgeN.mp4", "--out", dir + "/wedgeN.png"};
    for (auto _ : state) {
        const double start = now();
        if (!runHost(args)) state.SkipWithError("springhost wedge failed");
        state.SetIterationTime(now() - start);
    }
    state.counters["cells"] = static_cast<double>(state.range(0));
}

// Seconds a run: one iteration each, repeated by the runner's repetitions; the target is
// wedge16 / wedgeFloor at most 1.25.
BENCHMARK(wedge16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedgeFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedge)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
