// A wedge of 16 cells of the default shot against its floor: the larger of the grid's x264
// encode alone and the work of the cells' drawing and of that encode spread over the cores;
// and wedges of 4 to 64 smaller cells, whose time must grow with the cells.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_run.h"
#include "host/base/cores.h"
#include "host/outputs/frame_ring.h"
#include "host/values/value_text.h"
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

/// The CPU seconds a process spent itself, in user mode and in the kernel, its children left
/// out: read from /proc once it has ended and before it is waited for.
struct OwnTime {
    double user = 0, system = 0;
};

/// Runs springhost with `args`, its messages thrown away; true when it succeeded. `own` gets
/// the host process's own CPU time (the wedge's, without its cells' and ffmpeg's).
bool runHostTimed(const std::vector<std::string>& args, OwnTime& own) {
    std::vector<std::string> words = {SPRINGHOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    // Fields 14 and 15 of /proc/PID/stat, after the command's name in brackets.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks[2] = {0, 0};
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14) ticks[k - 14] = std::atof(field.c_str());
    const double hertz = static_cast<double>(sysconf(_SC_CLK_TCK));
    own = {ticks[0] / hertz, ticks[1] / hertz};
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// `springhost wedge` of the default shot to the grid's video and sheet, as a user runs it.
void wedge16(benchmark::State& state) {
    const std::string dir = scratch();
    const std::vector<std::string> args = {"wedge", "--vary", "velocity z=5:20:" + std::to_string(cells), "--out",
                                           dir + "/wedge.mp4", "--out", dir + "/wedge.png"};
    double cpu = 0, user = 0, system = 0;
    for (auto _ : state) {
        const double before = childSeconds(), start = now();
        OwnTime own;
        if (!runHostTimed(args, own)) state.SkipWithError("springhost wedge failed");
        state.SetIterationTime(now() - start);
        cpu += childSeconds() - before;
        user += own.user;
        system += own.system;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cores"] = std::min<unsigned>(static_cast<unsigned>(spring::availableCores()), cells);
    state.counters["cpu_s"] = cpu / n;
    state.counters["wedge_user_s"] = user / n;
    state.counters["wedge_sys_s"] = system / n;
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

/// A cell's render as the wedge runs it, drawing into a frame ring of its own of a wedge's
/// four slots, each handed back as soon as the cell says it is in: the cell's work without
/// the wedge's. Returns the child, or -1.
pid_t startRingCell(std::vector<std::string> words, const std::vector<char*>& envp, std::vector<std::thread>& readers) {
    constexpr int width = 960, height = 540, slots = 4, frames = 300;
    const std::size_t frameBytes = 4u * width * height;
    const int memory = memfd_create("spring-bench-ring", MFD_CLOEXEC);
    int credits[2] = {-1, -1}, notices[2] = {-1, -1};
    if (memory < 0 || ftruncate(memory, slots * frameBytes) != 0 || pipe2(credits, O_CLOEXEC) != 0 ||
        pipe2(notices, O_CLOEXEC) != 0) {
        for (int fd : {memory, credits[0], credits[1]})
            if (fd >= 0) close(fd);
        return -1;
    }
    spring::host::FrameRing ring;
    ring.memory = 3;
    ring.slots = slots;
    ring.first = frameBytes - 4u * width;  // rows upward, as in a grid
    ring.stride = -4 * width;
    ring.slotBytes = frameBytes;
    words.insert(words.end(), {"--out", "-", "--frame-ring", spring::host::frameRingText(ring)});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, credits[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, notices[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, memory, 3);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(credits[0]);
    close(notices[1]);
    close(memory);
    // A slot back for every frame in, as long as the cell has frames to draw into it.
    readers.emplace_back([in = notices[0], out = credits[1]] {
        char taken[64];
        int placed = 0;
        for (ssize_t n; (n = read(in, taken, sizeof taken)) > 0;) {
            const int back = std::min<int>(static_cast<int>(n), std::max(0, frames - slots - placed));
            placed += static_cast<int>(n);
            if (back > 0 && write(out, taken, static_cast<std::size_t>(back)) < 0) break;
        }
        close(in);
        close(out);
    });
    return child;
}

/// The 16 cells of wedge16, all at once, each drawing into a frame ring of its own as the
/// wedge runs them (their rasterisers as the wedge sets them), each into `running`; false when
/// one could not be started.
bool startCells(std::vector<pid_t>& running, std::vector<std::thread>& readers) {
    const int cores = spring::availableCores();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) environment.emplace_back(*e);
    environment.push_back("LP_NUM_THREADS=" + std::to_string(cores / cells > 1 ? cores / cells : 0));
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (int k = 0; k < cells; ++k) {
        const pid_t child =
            startRingCell({SPRINGHOST_PATH, "render", "--set", "velocity z=" + std::to_string(5 + k)}, envp, readers);
        if (child < 0) return false;
        running.push_back(child);
    }
    return true;
}

/// Waits for the cells; their CPU seconds, or -1 when one failed.
double waitForCells(const std::vector<pid_t>& running, std::vector<std::thread>& readers) {
    double cpu = 0;
    bool failed = false;
    for (pid_t child : running) {
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        cpu += cpuOf(usage);
    }
    for (std::thread& reader : readers) reader.join();
    return failed ? -1 : cpu;
}

/// The floor wedge16 is held to: the larger of the grid's x264 encode alone (the wedge's own
/// ffmpeg command on the planes it sends, its video checked byte for byte against the
/// wedge's) and the CPU time of the 16 cells' drawing (each render as the wedge runs it,
/// into a frame ring that nothing reads, all at once) and of that encode together, over the
/// cores.
void wedgeFloor(benchmark::State& state) {
    static const GridCapture grid;
    if (!grid.ok) {
        state.SkipWithError("the grid's encode alone did not give the wedge's video byte for byte");
        return;
    }
    const int cores = spring::availableCores();
    double encodeTotal = 0, encodeCpuTotal = 0, cellsCpuTotal = 0;
    for (auto _ : state) {
        double start = now();
        rusage usage{};
        if (!runCommand(grid.command, &usage)) state.SkipWithError("ffmpeg");
        const double encode = now() - start, encodeCpu = cpuOf(usage);
        std::vector<pid_t> running;
        std::vector<std::thread> readers;
        if (!startCells(running, readers)) state.SkipWithError("a cell could not be started");
        const double cellsCpu = waitForCells(running, readers);
        if (cellsCpu < 0) state.SkipWithError("a cell's render failed");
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

/// The floor's two parts side by side, with nothing between them: the 16 cells drawing into
/// rings of their own and the grid's encode of the wedge's planes from a file, all started at
/// once on the same cores; the time until the last has ended. What the cores give the work
/// of wedgeFloor when it runs at once, as a wedge must run it.
void wedgeTogether(benchmark::State& state) {
    static const GridCapture grid;
    if (!grid.ok) {
        state.SkipWithError("the grid's encode alone did not give the wedge's video byte for byte");
        return;
    }
    std::vector<std::string> words = grid.command;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    double cpu = 0;
    for (auto _ : state) {
        const double start = now();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t encode = -1;
        if (posix_spawnp(&encode, argv[0], &actions, nullptr, argv.data(), environ) != 0) state.SkipWithError("ffmpeg");
        posix_spawn_file_actions_destroy(&actions);
        std::vector<pid_t> running;
        std::vector<std::thread> readers;
        if (!startCells(running, readers)) state.SkipWithError("a cell could not be started");
        const double cellsCpu = waitForCells(running, readers);
        int status = 0;
        rusage usage{};
        if (encode > 0) wait4(encode, &status, 0, &usage);
        if (cellsCpu < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("a part failed");
        state.SetIterationTime(now() - start);
        cpu += cellsCpu + cpuOf(usage);
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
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
// wedge16 / wedgeFloor at most 1.3 on five cores.
BENCHMARK(wedge16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedgeFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedgeTogether)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(wedge)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
