#include "bench/host_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace spring::bench {

namespace {

const std::string fallback = "/tmp";  // never removed

}  // namespace

const std::string& scratch() {
    static const std::string dir = [] {
        char name[] = "/tmp/spring-bench-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "");
    }();
    // A bake's trace alone is about 100 MB: nothing stays behind once the run ends. Registered
    // after `dir` is made, the removal runs before `dir` is destroyed.
    static const bool removedAtExit = !dir.empty() && std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch(), ignored);
    }) == 0;
    (void)removedAtExit;
    return dir.empty() ? fallback : dir;
}

const std::string& memoryScratch() {
    static const std::string dir = [] {
        char name[] = "/dev/shm/spring-bench-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "");
    }();
    static const bool removedAtExit = !dir.empty() && std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(memoryScratch(), ignored);
    }) == 0;
    (void)removedAtExit;
    return dir.empty() ? scratch() : dir;
}

bool runHost(const std::vector<std::string>& args) {
    std::vector<std::string> words = {SPRINGHOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return runCommand(words);
}

bool runCommand(const std::vector<std::string>& command, rusage* usage) {
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    rusage used{};
    if (wait4(child, &status, 0, &used) != child) return false;
    if (usage) *usage = used;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace spring::bench
