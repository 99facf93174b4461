/*
 * Starts a child with posix_spawnp, its standard input empty and its output and error streams each
 * sent to a temporary file, and waits for it to end. Only then are both files read back into the
 * result, so nothing is seen while the child runs. A separate search of PATH tells beforehand
 * whether a program can be found.
 */
#include "tests/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace spring::testing {

namespace {

// The child wrote through a duplicate of this descriptor, which shares its file offset, so without
// the rewind reading would start at the end of the output.
std::string slurp(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& directory,
              const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" keeps the match to whole names: a new value for PATH drops "PATH=/bin" but
        // leaves "PATHS=1".
        for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);

    // posix_spawnp takes pointers to mutable, null-terminated strings; these copies own them and
    // must not change until it returns.
    std::vector<std::string> args = argv;
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Files, not pipes: nothing can fill up and stall the child while it runs.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = -1;
    RunResult result;
    const int error = posix_spawnp(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    } else {
        result.err = std::string("cannot start: ") + std::strerror(error);
    }
    result.out = slurp(out);
    // Appended, so that a "cannot start" message stays.
    result.err += slurp(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

// Empty entries of PATH are skipped, and an unset PATH finds nothing.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace spring::testing
