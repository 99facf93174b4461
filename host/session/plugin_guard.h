#pragma once
// A misbehaving plug-in is contained. A throw out of one of its calls, which the interface
// forbids, becomes a HostError naming the call. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or an exit() inside it ends the host with its outputs undone (emergency.h), its
// encoders ended and one line naming the call, then dies of the same signal or exits
// non-zero.

#include <string>
#include <utility>

#include "host/base/host_error.h"

namespace spring::host {

/// Installs the crash signals' handler (on a stack of its own, for a plug-in that overflows
/// the thread's), the exit guard and a terminate handler that prints nothing of its own.
void installCrashGuard();
/// The same for a host that lives inside another program (the Python module): a crash or
/// an exit is the guard's only while a call into the plug-in runs; anywhere else it goes to
/// the program's own handlers and its own exit, and its terminate handler stays. The line
/// begins "`program`: error: ". Once a process; later calls change nothing.
void installCallCrashGuard(const char* program);
/// From here on an exit is the host's own: main has returned.
void allowExit();

/// Marks a call into the plug-in as running, for the line a crash prints. `frame` is the
/// frame of the shot it is for, -1 for none. Calls may nest.
class PluginCall {
public:
    explicit PluginCall(const char* name, long frame = -1);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    const char* outerName_;
    long outerFrame_;
};

/// Names the plug-in in those lines.
void recordPluginPath(const std::string& path);

/// "plug-in 'PATH' WHAT in CALL at frame N" (without " at frame" when `frame` is -1).
std::string pluginFault(const std::string& plugin, const std::string& what, const char* call, long frame);

/// Calls the plug-in's export `fn`, known as `name`, for `frame` (-1 for none).
template <typename R, typename... Params, typename... Args>
R callPlugin(const std::string& plugin, const char* name, long frame, R (*fn)(Params...) noexcept,
             Args&&... args) {
    // Through a pointer that may throw, so that the compiler keeps the handlers below.
    R (*mayThrow)(Params...) = fn;
    PluginCall call(name, frame);
    try {
        return mayThrow(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        throw HostError(pluginFault(plugin, "threw an exception", name, frame) + ": " + e.what());
    } catch (...) {
        throw HostError(pluginFault(plugin, "threw an exception", name, frame));
    }
}

}  // namespace spring::host
