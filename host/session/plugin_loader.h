#pragma once
// The plug-in as the host holds it: a shared library opened by path, its entry points found
// by name. Nothing of the plug-in is linked; only its interface header is shared.

#include <string>

#include "plugin/spring_plugin.h"

namespace spring::host {

class PluginLibrary {
public:
    /// Opens the library at `path` and resolves the five entry points. Throws HostError
    /// naming the path and, for a missing entry point, its name, with dlerror()'s text.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }

    decltype(&::patchControl) patchControl = nullptr;
    decltype(&::assignID) assignID = nullptr;
    decltype(&::getExportModelName) getExportModelName = nullptr;
    decltype(&::init) init = nullptr;
    decltype(&::redraw_driver) redraw_driver = nullptr;
    /// The extension for hosts that cache simulations; null when the plug-in lacks it.
    decltype(&::getParticleState) getParticleState = nullptr;
    decltype(&::getBallMatrix) getBallMatrix = nullptr;
    /// Saving and restoring the whole ball, and its surface; each null when the plug-in lacks it.
    decltype(&::saveState) saveState = nullptr;
    decltype(&::loadState) loadState = nullptr;
    decltype(&::getBallMesh) getBallMesh = nullptr;

    /// Throws HostError unless both extension exports are present; `purpose` says what
    /// needed them ("--trace").
    void requireStateExports(const std::string& purpose) const;

private:
    std::string path_;
    void* handle_ = nullptr;
};

/// The plug-in built beside the running executable: <its directory>/libspring.so.
std::string defaultPluginPath();

}  // namespace spring::host
