#include "host/session/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "host/base/host_error.h"
#include "host/session/plugin_guard.h"

namespace spring::host {

namespace {

std::string lastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // A name without a slash would make dlopen search the library path instead of opening
    // the file the user named.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    recordPluginPath(path);
    {
        PluginCall loading("loading");  // its static initialisers run here
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle_) throw HostError("cannot load plug-in '" + path + "': " + lastDlError());

    // dlerror() names the first missing one; the others are not looked for.
    dlerror();
    if (const char* missing = resolve(handle_)) {
        const std::string message = "plug-in '" + path_ + "' lacks export '" + missing + "': " + lastDlError();
        dlclose(handle_);
        handle_ = nullptr;
        throw HostError(message);
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_) dlclose(handle_);
}

void PluginLibrary::requireStateExports(const std::string& purpose) const {
    const char* missing = !getParticleState ? "getParticleState" : !getBallMatrix ? "getBallMatrix" : nullptr;
    if (missing)
        throw HostError(purpose + " needs the plug-in's export '" + missing + "', which '" + path_ +
                        "' lacks");
}

std::string defaultPluginPath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "libspring.so";
    std::string self(buffer, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + "libspring.so";
}

}  // namespace spring::host
