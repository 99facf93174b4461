// A bake from Python (bench/python_bake.py: Shot(frames=N).bake() into numpy arrays), run as
// a user runs the script: interpreter start, numpy's and the module's import, plug-in load and
// EGL set-up included, as `bake` includes springhost's own start. Its counter bake_s is the
// time bake() itself took, inside the process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

/// Runs the script with `frames`, its standard output into `output`; true when it succeeded.
bool runScript(long frames, std::string& output) {
    std::vector<std::string> words = {SPRING_PYTHON, PYTHON_BAKE_SCRIPT, std::to_string(frames)};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {std::string("PYTHONPATH=") + SPRING_PYTHON_DIR};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PYTHONPATH=", 0) != 0) variables.push_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    output.clear();
    char buffer[256];
    for (ssize_t n; started == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    close(pipeEnds[0]);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void bakeFromPython(benchmark::State& state) {
    const auto frames = state.range(0);
    double inside = 0;
    for (auto _ : state) {
        std::string output;
        const auto start = std::chrono::steady_clock::now();
        const bool ran = runScript(frames, output);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ran) state.SkipWithError("python3 bench/python_bake.py failed");
        inside += std::atof(output.c_str());
    }
    state.counters["bake_s"] = benchmark::Counter(inside, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * frames);  // frames a second
}
BENCHMARK(bakeFromPython)->Arg(30000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
