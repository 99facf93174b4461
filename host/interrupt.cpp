/*
 * Turns SIGINT and SIGTERM into a flag that ordinary code polls; nothing here lowers it, so each
 * later poll throws again.
 */
#include "host/interrupt.h"

#include <signal.h>

#include "host/host_error.h"

namespace spring::host {

namespace {

volatile sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocked write fails with EINTR, which gives its caller the chance to
    // poll.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void throwIfInterrupted() {
    if (interrupted) throw HostError("interrupted");
}

}  // namespace spring::host
