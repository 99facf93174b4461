#pragma once
// A folder's path as the host joins names onto it.

#include <string>

namespace spring::host {

/// `directory` with a slash at its end (an empty one stays empty).
inline std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

/// `path` without the slashes at its end, but for the root's one.
inline std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace spring::host
