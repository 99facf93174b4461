#pragma once
// Runs a program as a child process, without a shell, and collects what it printed.

#include <string>
#include <utility>
#include <vector>

namespace spring::testing {

struct RunResult {
    int exitCode = -1;  ///< -1 when it did not exit normally
    std::string out, err;
};

/// Runs `argv` (argv[0] found on PATH) in `directory` (empty: the current one), with the
/// environment changed by `env` (NAME, value), waits and returns its exit code and output.
RunResult run(const std::vector<std::string>& argv, const std::string& directory = "",
              const std::vector<std::pair<std::string, std::string>>& env = {});

/// Whether `program` is found on PATH.
bool onPath(const std::string& program);

}  // namespace spring::testing
