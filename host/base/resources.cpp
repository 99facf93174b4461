/*
 * Finds how much memory and how many threads the process can still get by asking the kernel:
 * resource limits, /proc and the control group files. Each memory source gives the bytes left, or
 * UINT64_MAX for no known limit, so memoryRoom can take a plain minimum and requireMemory can turn
 * it into a refusal. Threads are counted by starting them for real and holding them on a pipe. The
 * answers are snapshots: nothing is reserved.
 */
#include "host/base/resources.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

/// The first number of a file ("max" and the like: none).
bool numberIn(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    // A file that cannot be opened fails here just like one that starts with a word, so groupRoom
    // passes over both.
    return static_cast<bool>(in >> value);
}

/// The bytes this process maps now (VmSize).
std::uint64_t mapped() {
    // statm counts pages, its first number being the whole mapped size. A failed read gives 0, and
    // addressSpaceRoom then reports the full limit.
    std::uint64_t pages = 0;
    if (!numberIn("/proc/self/statm", pages)) return 0;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

/// MemAvailable and SwapFree of /proc/meminfo, or UINT64_MAX when it says neither.
std::uint64_t systemAvailable() {
    std::ifstream in("/proc/meminfo");
    std::uint64_t total = 0;
    bool found = false;
    for (std::string key; in >> key;) {
        std::uint64_t kibibytes = 0;
        in >> kibibytes;
        if (key == "MemAvailable:" || key == "SwapFree:") total += kibibytes << 10, found = true;
        in.ignore(64, '\n');
    }
    return found ? total : UINT64_MAX;
}

/// What the process's control group and those above it still allow, or UINT64_MAX: under
/// cgroup v2 memory.max less memory.current, under v1's memory controller its limit less its
/// usage.
std::uint64_t groupRoom() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::vector<std::pair<std::string, std::string>> groups;  // the folder, and the files' prefix
    while (std::getline(in, line)) {
        if (line.rfind("0::", 0) == 0) groups.push_back({"/sys/fs/cgroup" + line.substr(3), "v2"});
        const auto memory = line.find(":memory:");
        if (memory != std::string::npos) groups.push_back({"/sys/fs/cgroup/memory" + line.substr(memory + 8), "v1"});
    }
    std::uint64_t room = UINT64_MAX;
    for (auto& [folder, version] : groups) {
        const std::string root = version == "v2" ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        // The group itself, then each one above it; the root has no limit of its own.
        for (std::string path = folder; path.size() > root.size(); path.resize(path.rfind('/'))) {
            std::uint64_t most = 0, held = 0;
            const bool known = version == "v2" ? numberIn(path + "/memory.max", most) && numberIn(path + "/memory.current", held)
                                               : numberIn(path + "/memory.limit_in_bytes", most) &&
                                                     numberIn(path + "/memory.usage_in_bytes", held);
            // A group above can be tighter than the group itself, so the least room wins: 5 GiB
            // left in the group but 1 GiB in its parent gives 1 GiB. A group over its limit counts
            // as 0 instead of wrapping round.
            if (known) room = std::min(room, most > held ? most - held : 0);
        }
    }
    return room;
}

// Nothing is written to the pipe, so the read blocks until threadRoom closes the writing end; a
// read interrupted by a signal is retried.
void* waitForRelease(void* fd) {
    char ignored;
    while (read(*static_cast<int*>(fd), &ignored, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

std::uint64_t addressSpaceRoom() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    const std::uint64_t used = mapped();
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

MemoryRoom memoryRoom() {
    MemoryRoom room;
    const std::pair<std::uint64_t, const char*> limits[] = {
        {addressSpaceRoom(), "the address-space limit, ulimit -v"},
        {systemAvailable(), "the memory the system has available"},
        {groupRoom(), "the control group's memory limit"},
    };
    // Strictly less keeps the first of equal limits, and leaves the name empty when all three are
    // UINT64_MAX.
    for (const auto& [bytes, what] : limits)
        if (bytes < room.bytes) room = {bytes, what};
    return room;
}

std::string megabytes(std::uint64_t bytes) {
    // Rounds up, so 1 byte shows as 1 MB. Commas go in from the right: 1234567 becomes 1234,567,
    // then 1,234,567.
    std::string digits = std::to_string((bytes + (1u << 20) - 1) >> 20);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits + " MB";
}

void requireMemory(std::uint64_t bytes, const std::string& what, const std::string& advice, std::uint64_t besides) {
    const MemoryRoom room = memoryRoom();
    // Subtracting, rather than adding the two sizes, avoids an overflow, and the first test keeps
    // the difference from wrapping. With room for 10, 8 beside 3 is refused, as 3 exceeds the 2
    // left.
    if (bytes <= room.bytes && besides <= room.bytes - bytes) return;
    throw InputError(what + " needs " + megabytes(bytes) +
                     (besides ? " (beside " + megabytes(besides) + " the rest of the run takes)" : "") + ", and only " +
                     megabytes(room.bytes) + " can be had (" + room.limit + ")" + (advice.empty() ? "" : "; " + advice));
}

void fitAllocatorToLimits() {
    if (addressSpaceRoom() != UINT64_MAX) mallopt(M_ARENA_MAX, 1);
}

unsigned threadRoom(unsigned wanted) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || wanted == 0) return wanted;
    // Threads that wait for the pipe's end, on small stacks: only their count is asked here.
    int release[2];
    if (pipe2(release, O_CLOEXEC) != 0) return 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 << 10);
    std::vector<pthread_t> started;
    // The threads all stay alive until the loop ends, so they count against the limit together;
    // the first refusal ends the trial.
    for (unsigned k = 0; k < wanted; ++k) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, waitForRelease, &release[0]) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    // This end has to close before the joins, which would otherwise wait forever; the reading end
    // stays open until the threads are done with it.
    close(release[1]);
    for (pthread_t thread : started) pthread_join(thread, nullptr);
    close(release[0]);
    return static_cast<unsigned>(started.size());
}

void threadFailed(const std::string& what, const std::system_error& e) {
    const bool limited = e.code().value() == EAGAIN;
    throw HostError("cannot start a thread for " + what + ": " + e.code().message() +
                    (limited ? " (a limit on processes, ulimit -u, or on memory, ulimit -v)" : ""));
}

}  // namespace spring::host
