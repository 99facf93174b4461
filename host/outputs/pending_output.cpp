/*
 * Claims an output's place in the constructor and moves the finished work there in commit; in
 * between, the caller writes to temporary(). The committed_ flag alone decides whether the
 * destructor deletes what was written.
 */
#include "host/outputs/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/host_error.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason) {
    throw HostError("cannot write '" + path + "': " + reason);
}

}  // namespace

PendingOutput::PendingOutput(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
    // Slashes go before the parent is taken: the parent of "shots/" would be "shots" itself, and
    // the final directory would be created too early.
    target_ = path_;
    while (kind_ == Kind::directory && target_.size() > 1 && target_.back() == '/') target_.pop_back();
    const fs::path parent = fs::path(target_).parent_path();
    std::error_code error;
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        fs::create_directories(parent, error);
        if (error) cannotWrite(path_, "cannot create directory '" + parent.string() + "': " + error.message());
    }
    // Staying in the target's directory keeps both names on one file system, which rename
    // requires.
    temporary_ = target_ + ".tmp-" + std::to_string(getpid());
    if (kind_ == Kind::file) {
        const int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) cannotWrite(path_, std::strerror(errno));
        close(fd);
    } else {
        if (fs::exists(target_, error) && !fs::is_directory(target_, error))
            cannotWrite(path_, "it exists and is not a directory");
        if (mkdir(temporary_.c_str(), 0755) != 0) cannotWrite(path_, std::strerror(errno));
    }
}

PendingOutput::~PendingOutput() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
}

void PendingOutput::commit() {
    std::error_code error;
    if (kind_ == Kind::file) {
        fs::rename(temporary_, target_, error);
    } else {
        const fs::path target(target_);
        if (!fs::exists(target, error)) {
            fs::rename(temporary_, target, error);
        } else {
            // A rename cannot replace a directory that has entries, so the files move one by one;
            // those already there under other names stay.
            for (const auto& entry : fs::directory_iterator(temporary_, error)) {
                fs::rename(entry.path(), target / entry.path().filename(), error);
                if (error) break;
            }
            if (!error) fs::remove(temporary_, error);
        }
    }
    if (error) cannotWrite(path_, error.message());
    // Set last, so that after a failed commit the destructor still removes the temporary.
    committed_ = true;
}

}  // namespace spring::host
