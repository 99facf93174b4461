#include "host/signals/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/signals/emergency.h"

namespace spring::host {

namespace {

std::atomic<int> stoppedBy{0};
std::atomic<int> exitStatus{-1};
std::atomic<bool> reported{false};
int stopPipe[2] = {-1, -1};

[[noreturn]] void stopNow() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    emergency::undoAll();
    reportInterrupted();
    _exit(128 + stoppedBy.load());
}

void onStop(int signal) {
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

}  // namespace

void installInterruptHandlers() {
    if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;  // the pipe, not EINTR, tells the waits
    action.sa_handler = onStop;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    action.sa_handler = onDeadline;
    sigaction(SIGALRM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void throwIfInterrupted() {
    if (stoppedBy.load() != 0) throw Interrupted();
}

int stopSignal() { return stoppedBy.load(); }

int stopDescriptor() { return stopPipe[0]; }

void reportInterrupted() {
    if (!reported.exchange(true)) emergency::writeLine("springhost: error: interrupted");
}

void exitingWith(int status) { exitStatus.store(status); }

}  // namespace spring::host
