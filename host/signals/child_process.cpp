/*
 * Starts child processes with their descriptors and signal state already arranged, and makes
 * nameless files that can serve as their streams. The spawn and the entry of the new pid in the
 * emergency table share one critical section. Failures come back as an errno number or a null
 * pointer.
 */
#include "host/signals/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/base/host_error.h"
#include "host/signals/emergency.h"

namespace spring::host {

int spawnChild(pid_t& pid, char* const argv[], char* const envp[], bool searchPath, ChildStreams streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const struct {
        int fd, target, nullMode;
    } ends[] = {{streams.in, STDIN_FILENO, O_RDONLY}, {streams.out, STDOUT_FILENO, O_WRONLY},
                {streams.err, STDERR_FILENO, O_WRONLY}};
    // The child carries these out in the order added: with out = 5 and err = -1, 5 is duplicated
    // onto 1, then /dev/null is opened as 2.
    for (const auto& end : ends) {
        if (end.fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, end.fd, end.target);
        else
            posix_spawn_file_actions_addopen(&actions, end.target, "/dev/null", end.nullMode, 0);
    }
    // Descriptor 3 last, once the standard streams have taken theirs; a descriptor already
    // numbered 3 goes through a copy, as a dup2 onto itself would keep it close-on-exec.
    int copy = -1;
    if (streams.third == 3) {
        // The minimum of 4 keeps the copy off 3 itself.
        copy = fcntl(streams.third, F_DUPFD_CLOEXEC, 4);
        if (copy < 0) {
            posix_spawn_file_actions_destroy(&actions);
            return errno;
        }
    }
    if (streams.third >= 0) posix_spawn_file_actions_adddup2(&actions, copy >= 0 ? copy : streams.third, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A child inherits the caller's mask, and the critical section below blocks the stop signals.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int error;
    {
        // Held until the pid is recorded, as undoAll() kills only children it finds in the table.
        emergency::CriticalSection critical;
        error = searchPath ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp)
                           : posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
        if (error == 0) {
            // The child already runs when a full table throws, so the caller still gets its pid
            // and 0.
            try {
                emergency::addChild(pid);
            } catch (const HostError&) {
            }
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (copy >= 0) close(copy);
    return error;
}

std::FILE* scratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without unnamed files
        std::string name = folder + "/springhost-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        // The open descriptor keeps the file alive without its name.
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+");
    if (!file) {
        // close() may overwrite the errno the caller reads.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

}  // namespace spring::host
