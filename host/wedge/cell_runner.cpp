/*
 * Runs a list of commands as child processes, at most jobs_ at once, and turns the way each one
 * ended into a CellStatus. run repeats poll, which first reaps the children that ended and then
 * starts the next commands in the places they freed. start gives each child a scratch file for its
 * standard error, and reap takes the failure line from that file. The vectors run in parallel, one
 * element per cell, and a pid above zero marks a child not yet waited for.
 */
#include "host/wedge/cell_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/base/host_error.h"
#include "host/signals/child_process.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"

extern char** environ;

namespace spring::host {

namespace {

constexpr const char* errorPrefix = "springhost: error: ";

/// The line a failed cell's standard error ends with: its own error, else its last word.
std::string errorLine(const std::string& messages) {
    std::string last, error;
    std::size_t start = 0;
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        std::string line = messages.substr(start, end - start);
        // Without this, a blank line ending in "\r\n" would count as the last word.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.rfind(errorPrefix, 0) == 0) error = line.substr(std::strlen(errorPrefix));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    return error.empty() ? last : error;
}

}  // namespace

std::string failureLine(const std::string& messages, int exitCode, int signal) {
    std::string error = errorLine(messages);
    // An exit with 3 and no messages gives "exit status 3".
    if (error.empty())
        error = signal ? std::string("ended by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")"
                       : "exit status " + std::to_string(exitCode);
    return error;
}

std::string failureLine(std::FILE* messages, int exitCode, int signal) {
    // Its last messagesTail bytes, from the start of a whole line.
    std::string text;
    const bool sought = std::fseek(messages, 0, SEEK_END) == 0;
    const long size = sought ? std::ftell(messages) : 0;
    // A file of 100000 bytes is read from 34464, one of 65536 or less from its beginning.
    const long start = size > static_cast<long>(messagesTail) ? size - static_cast<long>(messagesTail) : 0;
    if (!sought || std::fseek(messages, start, SEEK_SET) != 0) std::rewind(messages);
    char buffer[4096];
    for (std::size_t n; text.size() < messagesTail && (n = std::fread(buffer, 1, sizeof buffer, messages)) > 0;)
        text.append(buffer, n);
    // Starting past the beginning, the first line may be cut, so it is dropped up to its newline.
    // A tail without a newline is dropped whole, and the line then tells only how the cell ended.
    if (start > 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    return failureLine(text, exitCode, signal);
}

std::string CellStatus::exitText() const {
    if (state != State::done) return "";
    return signal ? "signal " + std::to_string(signal) : std::to_string(exitCode);
}

// No jobs counts as one, since with none poll would start nothing and run would never return. The
// sizes come from commands_, not the moved-from parameter, and rely on commands_ being declared
// first.
CellRunner::CellRunner(std::vector<std::vector<std::string>> commands, unsigned jobs, std::vector<std::string> environment,
                       int sharedMemory)
    : commands_(std::move(commands)), jobs_(std::max(1u, jobs)), environment_(std::move(environment)),
      status_(commands_.size()), pids_(commands_.size(), -1), messages_(commands_.size(), nullptr),
      sharedMemory_(sharedMemory), streamFds_(commands_.size(), -1), creditFds_(commands_.size(), -1) {}

CellRunner::~CellRunner() {
    // Only the ends nobody took are still here; a taken one is its taker's to close.
    for (const std::vector<int>* fds : {&streamFds_, &creditFds_})
        for (int fd : *fds)
            if (fd >= 0) close(fd);
    // All are signalled before the first wait, so that they shut down side by side.
    for (std::size_t k = 0; k < pids_.size(); ++k)
        if (pids_[k] > 0) kill(pids_[k], SIGTERM);
    for (std::size_t k = 0; k < pids_.size(); ++k) {
        int status = 0;
        while (pids_[k] > 0 && waitpid(pids_[k], &status, 0) < 0 && errno == EINTR) {
        }
        if (pids_[k] > 0) emergency::removeChild(pids_[k]);
        if (messages_[k]) std::fclose(messages_[k]);
    }
}

void CellRunner::start(std::size_t cell) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Compares up to and including the '=': an own "A=1" replaces "A=0" but leaves "AB=0".
        for (const std::string& own : environment_) replaced |= entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), environment_.begin(), environment_.end());
    std::vector<std::string> words = commands_[cell];
    std::vector<char*> argv, envp;
    // argv and envp point into words and environment, which must not change from here until the
    // child is spawned.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    status_[cell].state = CellStatus::State::running;
    messages_[cell] = scratchFile();
    if (!messages_[cell]) throw HostError(withErrno("cannot run the wedge's cells: no temporary file", errno));
    const bool streams = sharedMemory_ >= 0;
    int stream[2] = {-1, -1}, credits[2] = {-1, -1};
    if (streams) {
        // Close-on-exec keeps these ends out of cells started later: one holding another's write
        // end would keep that stream from ending.
        if (pipe2(stream, O_CLOEXEC) != 0) throw HostError(withErrno("cannot run the wedge's cells: pipe", errno));
        if (pipe2(credits, O_CLOEXEC) != 0) {
            // close may overwrite errno, so the pipe's error is kept first.
            const int error = errno;
            close(stream[0]);
            close(stream[1]);
            throw HostError(withErrno("cannot run the wedge's cells: pipe", error));
        }
        fcntl(credits[1], F_SETFL, O_NONBLOCK);  // a cell that stops reading never holds up the wedge
    }
    pid_t pid = -1;
    const int error =
        spawnChild(pid, argv.data(), envp.data(), false, {credits[0], stream[1], fileno(messages_[cell]), sharedMemory_});
    if (streams) {
        close(stream[1]);  // the cell's alone, so that its end is the stream's
        close(credits[0]);
        if (error == 0) {
            streamFds_[cell] = stream[0];
            creditFds_[cell] = credits[1];
        } else {
            close(stream[0]);
            close(credits[1]);
        }
    }
    // A cell that cannot start is done at once, with 127 as a shell gives for a command it cannot
    // find. It keeps no pid, so there is nothing to reap.
    if (error != 0) {
        status_[cell].state = CellStatus::State::done;
        status_[cell].exitCode = 127;
        status_[cell].error = withErrno("cannot run '" + commands_[cell][0] + "'", error);
        std::fclose(messages_[cell]);
        messages_[cell] = nullptr;
        return;
    }
    pids_[cell] = pid;
}

void CellRunner::reap(std::size_t cell, int status) {
    CellStatus& s = status_[cell];
    s.state = CellStatus::State::done;
    if (WIFEXITED(status)) s.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
    // Must come before the file is closed. A signalled cell keeps exitCode -1 and so counts as
    // failed.
    if (!s.succeeded()) s.error = failureLine(messages_[cell], s.exitCode, s.signal);
    std::fclose(messages_[cell]);
    messages_[cell] = nullptr;
    emergency::removeChild(pids_[cell]);
    // The system may reuse a reaped pid, so neither poll nor the destructor may see it again.
    pids_[cell] = -1;
}

bool CellRunner::poll() {
    for (std::size_t k = 0; k < pids_.size(); ++k) {
        if (pids_[k] <= 0) continue;
        int status = 0;
        if (waitpid(pids_[k], &status, WNOHANG) == pids_[k]) {
            reap(k, status);
            --running_;
            ++done_;
        }
    }
    // A cell that fails to start takes no place, so the loop goes on. With two jobs and three
    // commands, the first unstartable, one call starts the other two and leaves running_ 2 and
    // done_ 1.
    while (running_ < jobs_ && next_ < commands_.size()) {
        start(next_);
        if (status_[next_].state == CellStatus::State::running)
            ++running_;
        else
            ++done_;
        ++next_;
    }
    return done_ == commands_.size();
}

int CellRunner::takeStream(std::size_t cell) {
    const int fd = streamFds_[cell];
    streamFds_[cell] = -1;
    return fd;
}

int CellRunner::takeCredits(std::size_t cell) {
    const int fd = creditFds_[cell];
    creditFds_[cell] = -1;
    return fd;
}

// The stop is checked before poll, so that no further cell starts once it is seen; the throw
// leaves running cells to the destructor. tick also follows the last poll, and so sees every cell
// done.
void CellRunner::run(const std::function<void()>& tick) {
    for (;;) {
        throwIfInterrupted();
        const bool finished = poll();
        tick();
        if (finished) return;
        // A stop cuts the nap short.
        pollfd stop{stopDescriptor(), POLLIN, 0};
        ::poll(&stop, stop.fd >= 0 ? 1 : 0, 20);
    }
}

}  // namespace spring::host
