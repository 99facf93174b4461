/*
 * Fills any gap among descriptors 0 to 2, and later gives the reason standard output cannot carry
 * frames. The two functions share one flag, because a filled gap looks like an ordinary open
 * descriptor afterwards.
 */
#include "host/signals/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace spring::host {

namespace {

bool outputWasClosed = false;

}  // namespace

void openStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one: the smaller ones are open by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // If 1 is closed and 0 open, open() already returns 1; a copy is needed only when another
        // number came back.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
        if (fd == 1) outputWasClosed = true;
    }
}

const char* standardOutputRefusal() {
    if (outputWasClosed) return "standard output is closed";
    if (isatty(STDOUT_FILENO))
        return "standard output is a terminal; send the frames to a program (| ...) or a file (> ...)";
    struct stat out, null;
    if (fstat(STDOUT_FILENO, &out) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(out.st_mode) &&
        out.st_rdev == null.st_rdev)
        return "standard output is /dev/null, where the frames would go to waste";
    return nullptr;
}

}  // namespace spring::host
