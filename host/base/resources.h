#pragma once
// What the machine can still give a run, asked before the run takes it: memory, as the
// tightest of the limits on it says (an address-space limit, the memory the system has
// available, a control group's limit), and threads, under a limit on processes. A run that
// would need more is refused in one line that names what it needed, before the work starts,
// rather than dying of it midway.

#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace spring::host {

/// Memory this process can still be given.
struct MemoryRoom {
    std::uint64_t bytes = UINT64_MAX;  ///< UINT64_MAX: nothing that is known limits it
    std::string limit;                 ///< what sets it, for messages: "the address-space limit (ulimit -v)"
};
/// The least of: the address-space limit less what is mapped already; the memory the system
/// has available and its free swap (MemAvailable, SwapFree); the control group's limit less
/// what the group holds (memory.max, memory.current).
MemoryRoom memoryRoom();
/// The address space this process may still map, UINT64_MAX without a limit.
std::uint64_t addressSpaceRoom();
/// "9,333 MB", for messages.
std::string megabytes(std::uint64_t bytes);

/// Refuses an allocation of `bytes` that the room cannot take beside `besides` bytes the run
/// needs anyway, before any work: InputError "WHAT needs N MB (beside B MB the rest of the
/// run takes), and only M MB can be had (LIMIT); ADVICE".
void requireMemory(std::uint64_t bytes, const std::string& what, const std::string& advice, std::uint64_t besides = 0);

/// Under an address-space limit, the C library's allocation arenas (64 MiB of address space
/// each, up to eight a core) are the first to run out: its threads all share the one. Called
/// once, before any thread starts.
void fitAllocatorToLimits();

/// How many threads this process can start now, up to `wanted`: under a limit on processes
/// (ulimit -u), tried by starting them and letting them go at once; else `wanted`.
unsigned threadRoom(unsigned wanted);

/// The HostError for a thread that could not be started for `what`: "cannot start a thread
/// for WHAT: Resource temporarily unavailable (a limit on processes or memory)".
[[noreturn]] void threadFailed(const std::string& what, const std::system_error& e);

/// A std::thread running `f`, started for `what`; throws threadFailed's HostError.
template <typename F, typename... Args>
std::thread startThread(const std::string& what, F&& f, Args&&... args) {
    try {
        return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& e) {
        threadFailed(what, e);
    }
}

}  // namespace spring::host
