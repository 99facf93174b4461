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

#include "host/host_error.h"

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
    char temporary[nameRoom] = {};
    char target[nameRoom] = {};
    char aside[nameRoom] = {};
};

struct FolderSlot {
    std::atomic<int> use{free};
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

/// Removes the file or folder `name` in `folder`; a folder with the files (and empty
/// folders) in it, which is all that a temporary folder holds.
void removeAt(int folder, const char* name, bool directory) {
    if (!directory) {
        unlinkat(folder, name, 0);
        return;
    }
    const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) static char entries[8192];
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
                    if (unlinkat(fd, leaf, 0) == 0 || unlinkat(fd, leaf, AT_REMOVEDIR) == 0) removed = true;
                }
            }
        }
        close(fd);
    }
    unlinkat(folder, name, AT_REMOVEDIR);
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
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&stops, s);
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

int addOutput(int folder, const char* temporary, const char* target, bool directory) {
    const int k = claimSlot(outputs, "outputs");
    OutputSlot& s = outputs[k];
    s.folder = folder;
    s.directory = directory;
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

bool putBack(int slot) {
    OutputSlot& s = outputs[slot];
    bool ok = true;
    switch (static_cast<OutputStep>(s.step.load(std::memory_order_acquire))) {
    case OutputStep::claimed:
    case OutputStep::committed:
        return true;
    case OutputStep::placed:
        ok = renameat(s.folder, s.target, s.folder, s.temporary) == 0;
        break;
    case OutputStep::exchanged:
        ok = exchangeNames(s.folder, s.temporary, s.target);
        break;
    case OutputStep::movedIn:
        ok = renameat(s.folder, s.target, s.folder, s.temporary) == 0;
        ok = ok && renameat(s.folder, s.aside, s.folder, s.target) == 0;
        break;
    case OutputStep::movedAside:
        ok = renameat(s.folder, s.aside, s.folder, s.target) == 0;
        break;
    }
    if (ok) s.step.store(static_cast<int>(OutputStep::claimed));
    return ok;
}

int addFolder(const char* path) {
    const int k = claimSlot(folders, "created folders");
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
        if (putBack(static_cast<int>(k))) removeAt(s.folder, s.temporary, s.directory);
    }
    for (std::size_t k = std::size(folders); k-- > 0;)
        if (folders[k].use.load(std::memory_order_acquire) == inUse) rmdir(folders[k].path);
    undone.store(2);
}

void writeLine(const char* text) {
    Line line;
    line << text << "\n";
    const char* p = line.text();
    std::size_t left = std::strlen(p);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

Line& Line::operator<<(const char* text) {
    for (; text && *text && size_ + 1 < sizeof buffer_; ++text) buffer_[size_++] = *text;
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
