#pragma once
// Starting a helper process (ffmpeg, a wedge's cell) as the host's stop handling needs it.

#include <sys/types.h>

#include <cstdio>

namespace spring::host {

/// Where a child's standard streams go: a descriptor of ours, or /dev/null where -1; and one
/// more descriptor of ours that the child gets as its descriptor 3, unless -1.
struct ChildStreams {
    int in = -1, out = -1, err = -1;
    int third = -1;
};

/// Starts argv[0] (looked up on PATH when `searchPath`) with `envp` and `streams`. The host
/// ignores SIGPIPE and blocks the stop signals around this; the child starts with SIGPIPE at
/// its default and nothing blocked. It is in the emergency table from its first moment, so
/// that an emergency stop ends it, while the table has room; with the table full, only a
/// clean stop ends it. Returns posix_spawn's error, 0 when `pid` runs.
int spawnChild(pid_t& pid, char* const argv[], char* const envp[], bool searchPath, ChildStreams streams);

/// An unnamed file for a child's messages, read back by the host: removed when closed and,
/// as every descriptor of the host's, close-on-exec, so that no other child inherits it
/// (std::tmpfile's is not). In $TMPDIR, else /tmp. Null with errno set when none can be made.
std::FILE* scratchFile();

}  // namespace spring::host
