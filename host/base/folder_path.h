#pragma once
// A folder's path as the host joins names onto it.

#include <string>

namespace spring::host {

/// `directory` with a slash at its end (an empty one stays empty).
inline std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

}  // namespace spring::host
