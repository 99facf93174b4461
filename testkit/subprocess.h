#pragma once
// Runs a program as a child process, without a shell, and collects what it printed: for the
// tests, and for the benchmarks that time whole commands.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace spring::testing {

struct RunResult {
    int exitCode = -1;  ///< -1 when it did not exit normally
    int signal = 0;     ///< the signal that ended it, or 0
    std::string out, err;
    rusage usage{};     ///< the resources run()'s child used
};

/// Runs `argv` (argv[0] found on PATH) in `directory` (empty: the current one), with the
/// environment changed by `env` (NAME, value), waits and returns its exit code and output.
RunResult run(const std::vector<std::string>& argv, const std::string& directory = "",
              const std::vector<std::pair<std::string, std::string>>& env = {});

/// A child process that runs while the test goes on, to be signalled and waited for.
class Child {
public:
    /// Starts `argv` as run() does. `beforeExec`, if given, is called with the child's
    /// process id while the child waits to exec (the id it will run under).
    Child(const std::vector<std::string>& argv, const std::string& directory = "",
          const std::vector<std::pair<std::string, std::string>>& env = {},
          const std::function<void(pid_t)>& beforeExec = {});
    /// Kills and reaps it if it still runs.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signal) const;
    /// Waits for its end, killing it after `seconds`, and returns what it printed.
    RunResult wait(double seconds = 60);

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

/// Whether `program` is found on PATH.
bool onPath(const std::string& program);

}  // namespace spring::testing
