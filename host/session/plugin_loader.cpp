#include "host/session/plugin_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/base/host_error.h"
#include "host/session/plugin_guard.h"

namespace spring::host {

namespace {

std::string lastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

/// A copy of the file at `path` under a name of its own, for dlopen to load apart: it takes
/// one library once however it is named (a link leads to the same file). Throws HostError.
std::string privateCopy(const std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/springhost-plugin-XXXXXX.so";
    const int out = mkostemps(name.data(), 3, O_CLOEXEC);
    if (out < 0) throw HostError(withErrno("cannot copy plug-in '" + path + "' to '" + name + "'", errno));
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0;
    char buffer[1 << 16];
    for (ssize_t n; copied && (n = read(in, buffer, sizeof buffer)) != 0;) {
        copied = n > 0;
        for (ssize_t done = 0; copied && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
            copied = w > 0;
            done += w;
        }
    }
    const int error = errno;
    if (in >= 0) close(in);
    copied = close(out) == 0 && copied;
    if (!copied) {
        unlink(name.c_str());
        throw HostError(withErrno("cannot copy plug-in '" + path + "' to '" + name + "'", error ? error : errno));
    }
    return name;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path, Instance instance) : path_(path) {
    // A name without a slash would make dlopen search the library path instead of opening
    // the file the user named.
    const std::string file = instance == Instance::own          ? privateCopy(path)
                             : path.find('/') == std::string::npos ? "./" + path
                                                                   : path;
    recordPluginPath(path);
    {
        PluginCall loading("loading");  // its static initialisers run here
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Loaded, the copy needs no name: nothing of it is left behind, whatever ends the run.
    if (instance == Instance::own) unlink(file.c_str());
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

std::string PluginLibrary::buildId() const {
    link_map* map = nullptr;
    if (!handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    struct Search {
        ElfW(Addr) base;
        std::string id;
    } search{map->l_addr, {}};
    // The note lies in a PT_NOTE segment of the loaded object, found by its load address.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (info->dlpi_addr != s.base) return 0;
            for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[k];
                if (segment.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
                const unsigned char* end = at + segment.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const unsigned char* name = at + sizeof(ElfW(Nhdr));
                    const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (desc + note->n_descsz > end) break;
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        static const char digits[] = "0123456789abcdef";
                        for (ElfW(Word) b = 0; b < note->n_descsz; ++b)
                            s.id += {digits[desc[b] >> 4], digits[desc[b] & 15]};
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &search);
    return search.id;
}

std::string defaultPluginPath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "libspring.so";
    std::string self(buffer, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + "libspring.so";
}

}  // namespace spring::host
