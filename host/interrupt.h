#pragma once
// Ctrl-C and termination during a render: the signal only raises a flag, and the render
// stops at the next frame (or the next interrupted write) with an error, so that its
// temporary files are removed on the way out.

namespace spring::host {

/// Installs the handlers for SIGINT and SIGTERM (without restarting interrupted calls)
/// and ignores SIGPIPE, so that a vanished ffmpeg shows as a failed write.
void installInterruptHandlers();
/// Throws HostError("interrupted") once a signal has arrived.
void throwIfInterrupted();

}  // namespace spring::host
