#include "host/base/host_error.h"

#include <cstdio>
#include <cstring>

namespace spring::host {

std::string withErrno(const std::string& text, int errnum) {
    return text + ": " + std::strerror(errnum);
}

void warn(const std::string& text) { std::fprintf(stderr, "springhost: warning: %s\n", text.c_str()); }

void note(const std::string& text) { std::fprintf(stderr, "springhost: note: %s\n", text.c_str()); }

}  // namespace spring::host
