#include "bench/host_run.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

#include "testkit/subprocess.h"

namespace spring::bench {

namespace {

const std::string fallback = "/tmp";  // never removed

/// A folder made from mkdtemp's `pattern`, removed with all it holds as the process exits;
/// empty when it cannot be made.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string pattern) : path_(std::move(pattern)) {
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& scratch() {
    // A bake's trace alone is about 100 MB: nothing stays behind once the run ends.
    static const ScratchFolder dir("/tmp/spring-bench-XXXXXX");
    return dir.path().empty() ? fallback : dir.path();
}

const std::string& memoryScratch() {
    static const ScratchFolder dir("/dev/shm/spring-bench-XXXXXX");
    return dir.path().empty() ? scratch() : dir.path();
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
