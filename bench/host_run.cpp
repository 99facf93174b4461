#include "bench/host_run.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "testkit/subprocess.h"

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
    const testing::RunResult run = testing::run(command);
    if (usage) *usage = run.usage;
    return run.exitCode == 0;
}

}  // namespace spring::bench
