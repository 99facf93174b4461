#include "host/signals/emergency.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/base/host_error.h"

namespace spring::host::emergency {

namespace {

// A slot is free, being written by the main thread, or in use; a handler reads only slots
// in use, and the main thread publishes a slot's contents before marking it so.
enum : int { free = 0, writing = 1, inUse = 2 };

constexpr std::size_t nameRoom = NAME_MAX + 1;

struct OutputSlot {
    std::atomic<int> use{free};
    std::atomic<int> step{0};
    int folder = -1;
    bool directory = false;
    dev_t device = 0;  ///< the temporary's file: the one this run gives the name
    ino_t inode = 0;
    char temporary[nameRoom] = {};
    char target[nameRoom] = {};
    char aside[nameRoom] = {};
};

struct FolderSlot {
    std::atomic<int> use{free};
    bool tree = false;
    char path[PATH_MAX] = {};
};

OutputSlot outputs[256];
FolderSlot folders[256];
std::atomic<pid_t> children[128];

template <std::size_t N>
void copyName(char (&to)[N], const char* from) {
    std::size_t k = 0;
    for (; from && from[k] && k + 1 < N; ++k) to[k] = from[k];
    to[k] = '\0';
}

template <typename Slot, std::size_t N>
int claimSlot(Slot (&table)[N], const char* what) {
    for (std::size_t k = 0; k < N; ++k) {
        int expected = free;
        if (table[k].use.compare_exchange_strong(expected, writing)) return static_cast<int>(k);
    }
    throw HostError(std::string("more than ") + std::to_string(N) + " " + what + " at once");
}

bool exchangeNames(int folder, const char* a, const char* b) {
    return renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0;
}

/// Renames `from` to `to` in `folder` unless `to` exists: a name another process gave a file
/// meanwhile is never replaced. Where the file system cannot refuse in the same step, it is
/// looked at first.
bool renameIfFree(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    struct stat st;
    if (fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(folder, from, folder, to) == 0;
}

/// Scratch folders hold cells' folders of frames: a few levels, never deep.
constexpr int deepestTree = 8;

/// Removes the folder `name` in `folder` with everything in it, to `depth` levels.
void removeTree(int folder, const char* name, int depth) {
    const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char entries[1024];  // on the stack: a level each, and handlers run on a small one
        // Removing entries while reading them may skip some; read again until a pass finds none.
        for (bool removed = true; removed;) {
            removed = false;
            lseek(fd, 0, SEEK_SET);
            ssize_t n;
            while ((n = getdents64(fd, entries, sizeof entries)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                    at += entry->d_reclen;
                    const char* leaf = entry->d_name;
                    if (std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0) continue;
                    if (unlinkat(fd, leaf, 0) == 0) {
                        removed = true;
                        continue;
                    }
                    if (depth < deepestTree && errno == EISDIR) removeTree(fd, leaf, depth + 1);
                    if (unlinkat(fd, leaf, AT_REMOVEDIR) == 0) removed = true;
                }
            }
        }
        close(fd);
    }
    unlinkat(folder, name, AT_REMOVEDIR);
}

/// Removes the file or folder `name` in `folder`, a folder with what it holds.
void removeAt(int folder, const char* name, bool directory) {
    if (directory)
        removeTree(folder, name, 1);
    else
        unlinkat(folder, name, 0);
}

char leftAloneName[nameRoom];
std::atomic<bool> anyLeftAlone{false};

void noteLeftAlone(const char* name) {
    if (anyLeftAlone.load()) return;
    copyName(leftAloneName, name);
    anyLeftAlone.store(true);
}

std::atomic<int> undone{0};  // 0: not yet, 1: under way, 2: done
std::atomic<int> critical{0};  // critical sections open on the main thread

/// Waits up to five seconds for `done`, in case the thread that would end the wait is the
/// one this handler interrupted.
template <typename Done>
void waitFor(Done done) {
    const timespec pause = {0, 1000000};
    for (int k = 0; k < 5000 && !done(); ++k) nanosleep(&pause, nullptr);
}

}  // namespace

CriticalSection::CriticalSection() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGALRM}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    critical.fetch_add(1);
    if (undone.load() != 0) {
        // An undo under way owns the files now; this thread waits for the end of the process.
        critical.fetch_sub(1);
        for (;;) pause();
    }
}

CriticalSection::~CriticalSection() {
    critical.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int addOutput(int folder, const char* temporary, const char* target, bool directory, dev_t device, ino_t inode) {
    const int k = claimSlot(outputs, "outputs");
    OutputSlot& s = outputs[k];
    s.folder = folder;
    s.directory = directory;
    s.device = device;
    s.inode = inode;
    copyName(s.temporary, temporary);
    copyName(s.target, target);
    s.aside[0] = '\0';
    s.step.store(static_cast<int>(OutputStep::claimed));
    s.use.store(inUse, std::memory_order_release);
    return k;
}

void setOutputStep(int slot, OutputStep step, const char* aside) {
    OutputSlot& s = outputs[slot];
    if (aside) {
        // The name must be in place before a handler may read the step that needs it.
        s.use.store(writing);
        copyName(s.aside, aside);
        s.use.store(inUse, std::memory_order_release);
    }
    s.step.store(static_cast<int>(step), std::memory_order_release);
}

OutputStep outputStep(int slot) { return static_cast<OutputStep>(outputs[slot].step.load()); }

void removeOutput(int slot) { outputs[slot].use.store(free); }

bool holds(int folder, const char* target, dev_t device, ino_t inode) {
    struct stat st;
    return fstatat(folder, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device && st.st_ino == inode;
}

PutBack putBack(int slot) {
    OutputSlot& s = outputs[slot];
    auto step = static_cast<OutputStep>(s.step.load(std::memory_order_acquire));
    if (step == OutputStep::claimed || step == OutputStep::committed) return PutBack::done;
    auto reached = [&s, &step](OutputStep now) {
        step = now;
        s.step.store(static_cast<int>(now));
    };
    // Another run may have committed under the same name since this one took it: the name
    // then holds that run's output, which putting this run's earlier file back would undo.
    bool crossed = step != OutputStep::movedAside && !holds(s.folder, s.target, s.device, s.inode);
    if (!crossed) {
        if (step == OutputStep::placed && renameIfFree(s.folder, s.target, s.temporary))
            reached(OutputStep::claimed);
        if (step == OutputStep::exchanged && exchangeNames(s.folder, s.temporary, s.target))
            reached(OutputStep::claimed);
        if (step == OutputStep::movedIn && renameIfFree(s.folder, s.target, s.temporary))
            reached(OutputStep::movedAside);
        if (step == OutputStep::movedAside) {
            if (renameIfFree(s.folder, s.aside, s.target))
                reached(OutputStep::claimed);
            else
                crossed = errno == EEXIST;  // a file given the name since it was free
        }
        if (step == OutputStep::claimed) return PutBack::done;
        if (!crossed) return PutBack::failed;
    }
    // The earlier output kept aside was replaced by that run as much as by this one.
    if (step == OutputStep::movedIn || step == OutputStep::movedAside) removeAt(s.folder, s.aside, s.directory);
    reached(OutputStep::claimed);
    noteLeftAlone(s.target);
    return PutBack::crossed;
}

const char* leftAlone() { return anyLeftAlone.load() ? leftAloneName : nullptr; }

int addFolder(const char* path, bool tree) {
    const int k = claimSlot(folders, "created folders");
    folders[k].tree = tree;
    copyName(folders[k].path, path);
    folders[k].use.store(inUse, std::memory_order_release);
    return k;
}

void removeFolder(int slot) { folders[slot].use.store(free); }

void addChild(pid_t child) {
    for (auto& c : children) {
        pid_t expected = 0;
        if (c.compare_exchange_strong(expected, child)) return;
    }
    throw HostError("too many child processes at once");
}

void removeChild(pid_t child) {
    for (auto& c : children) {
        pid_t expected = child;
        if (c.compare_exchange_strong(expected, 0)) return;
    }
}

void undoAll() {
    int expected = 0;
    if (!undone.compare_exchange_strong(expected, 1)) {
        // Another thread is undoing; the process must not end before it is done.
        waitFor([] { return undone.load() == 2; });
        return;
    }
    waitFor([] { return critical.load() == 0; });
    // Killed, an encoder writes no more into a temporary about to go.
    for (auto& c : children)
        if (const pid_t pid = c.load(); pid > 0) kill(pid, SIGKILL);
    for (std::size_t k = std::size(outputs); k-- > 0;) {
        OutputSlot& s = outputs[k];
        if (s.use.load(std::memory_order_acquire) != inUse) continue;
        const auto step = static_cast<OutputStep>(s.step.load(std::memory_order_acquire));
        if (step == OutputStep::committed) {
            // What is left is the earlier output, kept aside under one of the two names.
            if (s.aside[0]) removeAt(s.folder, s.aside, s.directory);
            removeAt(s.folder, s.temporary, s.directory);
            continue;
        }
        if (putBack(static_cast<int>(k)) != PutBack::failed) removeAt(s.folder, s.temporary, s.directory);
    }
    for (std::size_t k = std::size(folders); k-- > 0;) {
        if (folders[k].use.load(std::memory_order_acquire) != inUse) continue;
        if (folders[k].tree)
            removeTree(AT_FDCWD, folders[k].path, 1);
        else
            rmdir(folders[k].path);
    }
    undone.store(2);
}

void writeLine(const char* text) {
    char line[sizeof(Line) + 2];
    std::size_t size = 0;
    for (; text[size] && size + 2 < sizeof line; ++size) line[size] = text[size];
    line[size++] = '\n';
    const char* p = line;
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

Line& Line::operator<<(const char* text) {
    static const char hex[] = "0123456789abcdef";
    for (; text && *text && size_ + 5 < sizeof buffer_; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        if (byte >= 0x20 && byte != 0x7f) {
            buffer_[size_++] = *text;
        } else if (byte == '\n' || byte == '\t' || byte == '\r') {
            buffer_[size_++] = '\\';
            buffer_[size_++] = byte == '\n' ? 'n' : byte == '\t' ? 't' : 'r';
        } else {
            for (char c : {'\\', 'x', hex[byte >> 4], hex[byte & 15]}) buffer_[size_++] = c;
        }
    }
    buffer_[size_] = '\0';
    return *this;
}

Line& Line::operator<<(long number) {
    char digits[24];
    int n = 0;
    unsigned long magnitude = number < 0 ? 0ul - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (number < 0) *this << "-";
    char text[24];
    for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
    text[n] = '\0';
    return *this << text;
}

}  // namespace spring::host::emergency
