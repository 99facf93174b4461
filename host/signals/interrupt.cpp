/*
 * Turns a stop signal into an orderly end, or a forced one if that takes too long. The first
 * signal is recorded, makes the pipe readable and sets an alarm; ordinary code learns of it from
 * the descriptor or from throwIfInterrupted. A further signal or the alarm undoes the run's work
 * inside the handler and ends the process.
 */
#include "host/signals/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/signals/emergency.h"

namespace spring::host {

namespace {

std::atomic<int> stoppedBy{0};
// -1 until an exit status is settled; from then on a second signal or the alarm ends with that
// status and undoes nothing.
std::atomic<int> exitStatus{-1};
std::atomic<bool> reported{false};
int stopPipe[2] = {-1, -1};
char tooLarge[256];
std::atomic<bool> anyTooLarge{false};

// Blocks signals so that no other handler breaks into the undo on this thread, then ends without
// exit handlers or destructors. SIGINT, which is 2, gives status 130.
[[noreturn]] void stopNow() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    emergency::undoAll();
    reportInterrupted();
    _exit(128 + stoppedBy.load());
}

void onStop(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    int none = 0;
    if (stoppedBy.compare_exchange_strong(none, signal)) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = write(stopPipe[1], &byte, 1);
        alarm(stopDeadline);
        errno = saved;
        return;
    }
    if (const int status = exitStatus.load(); status >= 0) _exit(status);
    stopNow();  // the second
}

void onDeadline(int) {
    if (const int status = exitStatus.load(); status >= 0) _exit(status);
    if (stoppedBy.load() != 0) stopNow();
}

/// The line's words for a stop by SIGXFSZ.
void appendFileTooLarge(emergency::Line& line) {
    if (anyTooLarge.load())
        line << "cannot write '" << tooLarge << "': File too large (the file-size limit, SIGXFSZ)";
    else
        line << "a file reached the file-size limit (SIGXFSZ)";
}

std::string stopText() {
    if (stoppedBy.load() != SIGXFSZ) return "interrupted";
    emergency::Line line;
    appendFileTooLarge(line);
    return line.text();
}

}  // namespace

void installInterruptHandlers() {
    // A second call keeps the pipe. Its ends do not block, so the write in onStop cannot hang.
    if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGALRM}) sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;  // the pipe, not EINTR, tells the waits
    action.sa_handler = onStop;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaction(s, &action, nullptr);
    action.sa_handler = onDeadline;
    sigaction(SIGALRM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void throwIfInterrupted() {
    if (stoppedBy.load() != 0) throw Interrupted();
}

int stopSignal() { return stoppedBy.load(); }

int stopDescriptor() { return stopPipe[0]; }

Interrupted::Interrupted() : HostError(stopText()) {}

void noteFileTooLarge(const char* shownAs) {
    static std::atomic<bool> claimed{false};
    // One caller gets to write the buffer, and anyTooLarge is set only once the name is complete,
    // so a handler never reads half of it. Names are cut at 255 bytes.
    if (claimed.exchange(true)) return;
    std::size_t k = 0;
    for (; shownAs[k] && k + 1 < sizeof tooLarge; ++k) tooLarge[k] = shownAs[k];
    tooLarge[k] = '\0';
    anyTooLarge.store(true);
}

void reportInterrupted(const char* cause) {
    // Whichever comes first, a handler or ordinary code, writes the line; later calls write
    // nothing.
    if (reported.exchange(true)) return;
    emergency::Line line;
    line << "springhost: error: ";
    // The file that met the limit is named by its writer, which may note it a moment after
    // another thread has seen the stop.
    if (stoppedBy.load() != SIGXFSZ)
        line << "interrupted";
    else if (anyTooLarge.load() || !cause || std::strstr(cause, "SIGXFSZ"))
        appendFileTooLarge(line);
    else
        line << cause << " (the file-size limit, SIGXFSZ)";
    if (const char* name = emergency::leftAlone())
        line << "; '" << name << "' was left as another process wrote it, not put back";
    emergency::writeLine(line.text());
}

void exitingWith(int status) { exitStatus.store(status); }

}  // namespace spring::host
