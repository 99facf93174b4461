#pragma once
// Ctrl-C, termination and hang-up. The first SIGINT, SIGTERM or SIGHUP asks for a clean
// stop: it raises a flag and makes a pipe readable that every wait of the host watches, so
// the run stops at its next safe point (the next frame, the wait for ffmpeg, the next
// rename of the commit), removes its temporaries on the way out and exits with 128 plus the
// signal's number. A second signal, or a first one not answered within a few seconds (a
// plug-in that hangs), undoes everything from the handler (emergency.h) and exits at once.

#include "host/base/host_error.h"

namespace spring::host {

/// Seconds a first stop signal waits for the run to answer it.
constexpr unsigned stopDeadline = 3;

struct Interrupted : HostError {
    Interrupted() : HostError("interrupted") {}
};

/// Installs the handlers for SIGINT, SIGTERM, SIGHUP and the deadline's SIGALRM, and
/// ignores SIGPIPE, so that a vanished ffmpeg shows as a failed write.
void installInterruptHandlers();
/// Throws Interrupted once a stop was asked for.
void throwIfInterrupted();
/// The signal that asked for a stop, or 0.
int stopSignal();
/// Becomes readable when a stop is asked for, for poll(); -1 before the handlers are installed.
int stopDescriptor();
/// Prints "springhost: error: interrupted", once whoever else may print it.
void reportInterrupted();
/// The process exits with `status` now: a deadline that runs out from here on only exits
/// with it.
void exitingWith(int status);

}  // namespace spring::host
