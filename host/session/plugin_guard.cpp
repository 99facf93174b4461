#include "host/session/plugin_guard.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/signals/emergency.h"

namespace spring::host {

namespace {

// Each thread's own: a background shot calls its own copy of the plug-in beside the window's.
// The crash handler runs on the thread that crashed, and reads its own.
thread_local std::atomic<const char*> runningCall{nullptr};
thread_local std::atomic<long> runningFrame{-1};
char pluginPath[PATH_MAX] = "";
std::atomic<bool> exitAllowed{false};
char programName[64] = "springhost";

const int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t crashSignalCount = sizeof crashSignals / sizeof crashSignals[0];
/// Inside another program: the guard's only during the plug-in's calls, and the program's
/// own handlers, as they were, for the rest.
std::atomic<bool> callsOnly{false};
struct sigaction programHandlers[crashSignalCount];

/// Everything is undone before the line, so that the line is the last thing the user sees.
void undoAndReport(const char* what) {
    sigset_t all;
    sigfillset(&all);
    for (int s : crashSignals) sigdelset(&all, s);  // a crash while undoing ends the process at once
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    emergency::undoAll();
    emergency::Line line;
    line << programName << ": error: ";
    if (const char* call = runningCall.load()) {
        line << "plug-in '" << pluginPath << "' " << what << (std::strcmp(call, "loading") == 0 ? " while " : " in ")
             << call;
        if (const long frame = runningFrame.load(); frame >= 0) line << " at frame " << frame;
    } else {
        line << what;
    }
    emergency::writeLine(line.text());
}

void onCrash(int signal) {
    if (callsOnly.load() && !runningCall.load()) {
        // Not the plug-in's: the program's own handler takes it, as if the guard were not there.
        for (std::size_t k = 0; k < crashSignalCount; ++k)
            if (crashSignals[k] == signal) sigaction(signal, &programHandlers[k], nullptr);
        raise(signal);  // blocked until this handler returns
        return;
    }
    const char* what = signal == SIGSEGV   ? "crashed (segmentation fault)"
                       : signal == SIGBUS  ? "crashed (bus error)"
                       : signal == SIGFPE  ? "crashed (arithmetic error)"
                       : signal == SIGILL  ? "crashed (illegal instruction)"
                                           : "aborted";
    undoAndReport(what);
    // The handler was reset on entry (SA_RESETHAND): raised again, the signal ends the
    // process as it would have, core dump included.
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);  // in case it is ignored after all
}

void onExit() {
    if (exitAllowed.load() || (callsOnly.load() && !runningCall.load())) return;
    undoAndReport(runningCall.load() ? "called exit" : "exit called from outside the host's code");
    _exit(1);
}

alignas(16) char crashStack[64 * 1024];

void installHandlers(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (std::size_t k = 0; k < crashSignalCount; ++k) sigaction(crashSignals[k], &action, previous ? &previous[k] : nullptr);
    std::atexit(onExit);
}

void useCrashStack() {
    stack_t stack{};
    stack.ss_sp = crashStack;
    stack.ss_size = sizeof crashStack;
    sigaltstack(&stack, nullptr);
}

}  // namespace

void installCrashGuard() {
    useCrashStack();
    installHandlers(nullptr);
    // Without this, a throw through a noexcept export would print the runtime's own lines.
    std::set_terminate([] { std::abort(); });
}

void installCallCrashGuard(const char* program) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const std::size_t n = std::min(std::strlen(program), sizeof programName - 1);
    std::memcpy(programName, program, n);
    programName[n] = '\0';
    // A stack the program set up for its own handlers stays theirs.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) useCrashStack();
    callsOnly.store(true);
    installHandlers(programHandlers);
}

void allowExit() { exitAllowed.store(true); }

// The crash handler reads these on the thread that crashed, the one that set them: a signal
// fence orders them against the call itself, and no store needs to wait for other cores (a
// frame makes several calls).
PluginCall::PluginCall(const char* name, long frame)
    : outerName_(runningCall.load(std::memory_order_relaxed)), outerFrame_(runningFrame.load(std::memory_order_relaxed)) {
    runningFrame.store(frame, std::memory_order_relaxed);
    runningCall.store(name, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

PluginCall::~PluginCall() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    runningCall.store(outerName_, std::memory_order_relaxed);
    runningFrame.store(outerFrame_, std::memory_order_relaxed);
}

void recordPluginPath(const std::string& path) {
    const std::size_t n = std::min(path.size(), sizeof pluginPath - 1);
    std::memcpy(pluginPath, path.data(), n);
    pluginPath[n] = '\0';
}

std::string pluginFault(const std::string& plugin, const std::string& what, const char* call, long frame) {
    std::string text = "plug-in '" + plugin + "' " + what + " in " + call;
    if (frame >= 0) text += " at frame " + std::to_string(frame);
    return text;
}

}  // namespace spring::host
