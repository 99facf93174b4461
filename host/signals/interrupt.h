#pragma once
// Ctrl-C, termination, hang-up and a file-size limit reached. The first SIGINT, SIGTERM,
// SIGHUP or SIGXFSZ asks for a clean stop: it raises a flag and makes a pipe readable that
// every wait of the host watches, so the run stops at its next safe point (the next frame,
// the wait for ffmpeg, the next rename of the commit), removes its temporaries on the way
// out and exits with 128 plus the signal's number. A second signal, or a first one not answered within a few seconds (a
// plug-in that hangs), undoes everything from the handler (emergency.h) and exits at once.

#include "host/base/host_error.h"

namespace spring::host {

/// Seconds a first stop signal waits for the run to answer it.
constexpr unsigned stopDeadline = 3;

/// "interrupted"; for SIGXFSZ, which file reached the file-size limit.
struct Interrupted : HostError {
    Interrupted();
};

/// A write to the output `shownAs` failed with EFBIG: the line of a SIGXFSZ stop names it,
/// whichever thread reports the stop first. Async-signal-safe to read; the first one counts.
void noteFileTooLarge(const char* shownAs);

/// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGXFSZ and the deadline's SIGALRM,
/// and ignores SIGPIPE, so that a vanished ffmpeg shows as a failed write. With SIGXFSZ
/// handled, a write past the limit fails with EFBIG, which the writer reports.
void installInterruptHandlers();
/// Throws Interrupted once a stop was asked for.
void throwIfInterrupted();
/// The signal that asked for a stop, or 0.
int stopSignal();
/// Becomes readable when a stop is asked for, for poll(); -1 before the handlers are installed.
int stopDescriptor();
/// Prints "springhost: error: interrupted", once whoever else may print it; after SIGXFSZ,
/// the file whose write met the limit, or else `cause` (the failure the stop led to). When
/// the undo left an output's name to another process's file, the line says so.
void reportInterrupted(const char* cause = nullptr);
/// The process exits with `status` now: a deadline that runs out from here on only exits
/// with it.
void exitingWith(int status);

}  // namespace spring::host
