#pragma once
// What a folder holds, to compare before and after a run: every entry under it by its path,
// with its contents (a file), "folder", "-> TARGET" (a symbolic link), or "special" (a fifo,
// a device or a socket, which is never read: a fifo would block).

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace spring::testing {

inline std::map<std::string, std::string> fileTree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            entries[name] = "folder";
        } else if (!e.is_regular_file()) {
            entries[name] = "special";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

}  // namespace spring::testing
