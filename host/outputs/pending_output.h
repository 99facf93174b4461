#pragma once
// An output written under a temporary name beside its final one and renamed into place
// only once it is complete: a failed or interrupted run leaves nothing under the name the
// user asked for.

#include <string>

namespace spring::host {

class PendingOutput {
public:
    enum class Kind { file, directory };

    /// Creates the missing parent directories and the temporary file or directory, so that
    /// a place that cannot be written is reported before any work. Throws HostError.
    PendingOutput(std::string path, Kind kind);
    /// Removes the temporary unless committed.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    /// The name as the user gave it.
    const std::string& path() const { return path_; }
    /// Where the output is written until it is complete.
    const std::string& temporary() const { return temporary_; }

    /// Moves the finished output to its name: a file replaces an older one; a directory's
    /// files join (and replace) those of an existing directory. Throws HostError.
    void commit();

private:
    std::string path_;
    std::string target_;  ///< path_ without a directory's trailing slash
    std::string temporary_;
    Kind kind_;
    bool committed_ = false;
};

}  // namespace spring::host
