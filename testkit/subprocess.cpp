/*
 * Starts programs as child processes with standard input from /dev/null and both output streams
 * going to temporary files, which are read back after the child has ended. run() spawns and waits
 * in one call, while Child forks, holds the child at a pipe until the parent's hook has returned,
 * and leaves the waiting to wait(). Both lay out the argument and environment arrays before the
 * child exists, and both decode its end through setStatus().
 */
#include "testkit/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace spring::testing {

namespace {

// The child writes through a duplicate of this descriptor, which shares its file offset, so the
// offset stands at the end of the output until the rewind.
std::string slurp(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" belongs to the match: setting HOME drops "HOME=/x" but keeps "HOMEDIR=/y".
        for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    return environment;
}

/// A file for what a child prints, close-on-exec so that the child holds it only as its own
/// standard stream (dup2 clears the flag) and hands it on to no one: tests list the
/// descriptors of the host's children.
std::FILE* outputFile() {
    std::FILE* file = std::tmpfile();
    if (file) fcntl(fileno(file), F_SETFD, FD_CLOEXEC);
    return file;
}

// Exit code 3 gives exitCode 3 and signal 0; death by SIGKILL leaves exitCode at -1 and sets
// signal to 9.
void setStatus(RunResult& result, int status) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& directory,
              const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> environment = environmentWith(env);
    std::vector<std::string> args = argv;
    // These point into the strings of `args` and `environment`, which must stay unchanged until
    // the spawn; a null pointer ends each array.
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Files, not pipes: nothing can fill up and stall the child while it runs.
    std::FILE* out = outputFile();
    std::FILE* err = outputFile();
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
        // wait4 rather than waitpid, because it also fills in the resource usage of this one
        // child.
        wait4(child, &status, 0, &result.usage);
        setStatus(result, status);
    } else {
        result.err = std::string("cannot start: ") + std::strerror(error);
    }
    result.out = slurp(out);
    // Appended, so that a "cannot start" message survives.
    result.err += slurp(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& directory,
             const std::vector<std::pair<std::string, std::string>>& env,
             const std::function<void(pid_t)>& beforeExec) {
    std::vector<std::string> environment = environmentWith(env), args = argv;
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    out_ = outputFile();
    err_ = outputFile();
    // The child blocks reading this pipe until the parent writes one byte.
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        char go;
        // With its own copy of the write end closed, the child's read returns 0 if the parent
        // dies, and it exits instead of waiting forever.
        close(gate[1]);
        if (read(gate[0], &go, 1) != 1) _exit(126);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(in, STDIN_FILENO);
        dup2(fileno(out_), STDOUT_FILENO);
        dup2(fileno(err_), STDERR_FILENO);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        // The program is looked up on this process's PATH, not on one passed in `env`.
        execvpe(argp[0], argp.data(), envp.data());
        // Reached only when exec fails, so a missing program shows as exit code 127 here, where
        // run() reports -1 and a message.
        _exit(127);
    }
    close(gate[0]);
    if (pid_ > 0 && beforeExec) beforeExec(pid_);
    [[maybe_unused]] const ssize_t n = write(gate[1], "g", 1);
    close(gate[1]);
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
}

void Child::signal(int signal) const { kill(pid_, signal); }

RunResult Child::wait(double seconds) {
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so this polls every 10 ms.
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            result.err = "(killed: still running after the test's wait)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) setStatus(result, status);
    // Once reaped, the id may be given to another process, so the destructor must not signal it.
    pid_ = -1;
    result.out = slurp(out_);
    result.err += slurp(err_);
    return result;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace spring::testing
