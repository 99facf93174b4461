/*
 * Appends the system's wording for an errno value, passed in because later calls may change errno
 * itself.
 */
#include "host/host_error.h"

#include <cstring>

namespace spring::host {

std::string withErrno(const std::string& text, int errnum) {
    return text + ": " + std::strerror(errnum);
}

}  // namespace spring::host
