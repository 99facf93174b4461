#pragma once
// The plug-in as the host holds it: a shared library opened by path, its entry points found
// by name. Nothing of the plug-in is linked; only its interface header is shared.

#include <string>

#include "interface/plugin_exports.h"

namespace spring::host {

/// Its exports are the pointers it inherits; an extension the plug-in lacks stays null.
class PluginLibrary : public PluginExports {
public:
    /// Whose the library's process-wide state is: the one loaded copy's, or a copy's of its
    /// own (the file copied and loaded apart, so that its statics are not the first copy's).
    enum class Instance { shared, own };

    /// Opens the library at `path` and resolves the five entry points. Throws HostError
    /// naming the path and, for a missing entry point, its name, with dlerror()'s text.
    explicit PluginLibrary(const std::string& path, Instance instance = Instance::shared);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    /// The library's GNU build id (the linker's hash of what it built) in hex, or empty when
    /// it was linked without one: it tells one build of the plug-in from another.
    std::string buildId() const;

    /// Throws HostError unless both extension exports are present; `purpose` says what
    /// needed them (the option of an output that needs them).
    void requireStateExports(const std::string& purpose) const;

private:
    std::string path_;
    void* handle_ = nullptr;
};

/// The plug-in built beside the running executable: <its directory>/libspring.so.
std::string defaultPluginPath();

}  // namespace spring::host
