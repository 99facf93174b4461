#pragma once
// The plug-in's exports as a host holds them: a pointer each, found by name in the loaded
// library. Written once, for the host and for the tests that load the plug-in themselves.

#include <dlfcn.h>

#include "interface/spring_plugin.h"

namespace spring {

/// Every export, X(name, required), in the order the interface declares them. A host needs
/// the first five; the others are extensions it must not rely on.
#define SPRING_PLUGIN_EXPORTS(X) \
    X(patchControl, true)        \
    X(assignID, true)            \
    X(getExportModelName, true)  \
    X(init, true)                \
    X(redraw_driver, true)       \
    X(getParticleState, false)   \
    X(getBallMatrix, false)      \
    X(saveState, false)          \
    X(loadState, false)          \
    X(getBallMesh, false)        \
    X(setStepHook, false)

struct PluginExports {
#define SPRING_EXPORT_POINTER(name, required) decltype(&::name) name = nullptr;
    SPRING_PLUGIN_EXPORTS(SPRING_EXPORT_POINTER)
#undef SPRING_EXPORT_POINTER

    /// Looks every export up in `module`, a handle from dlopen. Returns the name of the first
    /// required export it lacks, or null when it has them all; an extension it lacks stays null.
    const char* resolve(void* module) {
#define SPRING_EXPORT_FIND(name, required)                                 \
    name = reinterpret_cast<decltype(name)>(dlsym(module, #name));         \
    if (!name && (required)) return #name;
        SPRING_PLUGIN_EXPORTS(SPRING_EXPORT_FIND)
#undef SPRING_EXPORT_FIND
        return nullptr;
    }
    /// Whether it has every extension too.
    bool complete() const {
        bool all = true;
#define SPRING_EXPORT_PRESENT(name, required) all = all && name != nullptr;
        SPRING_PLUGIN_EXPORTS(SPRING_EXPORT_PRESENT)
#undef SPRING_EXPORT_PRESENT
        return all;
    }
};

}  // namespace spring
