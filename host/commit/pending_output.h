#pragma once
// An output written under a temporary name beside its final one and given its name only
// once it is complete, together with the other outputs of its run: a failed or interrupted
// run leaves nothing under the names the user asked for, and earlier files under those
// names as they were.
//
// The commit has two phases. First every temporary is checked, flushed to the disk and its
// target checked again; then each takes its name, an earlier file or folder under that name
// kept aside until all have, and put back if one fails. The folders are flushed last, so
// that a power cut loses nothing a successful run reported.
//
// Another run may write the same names at the same time. Each output knows its own file
// (device and inode), and neither the commit nor its undo acts on a name that no longer
// holds it: an earlier file is never put back over another run's committed output, and a
// run whose name was taken meanwhile fails instead of committing half its outputs.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace spring::host {

namespace detail {
struct CommitGroup;
struct Target;
}  // namespace detail

class PendingOutput {
public:
    /// A file, or a folder written whole (a sequence: it replaces an earlier folder of
    /// frames as a whole, and refuses to replace one that holds anything else).
    enum class Kind { file, directory };

    /// An output on its own: checked (see OutputSet::add) and claimed at once. Throws
    /// HostError.
    PendingOutput(std::string path, Kind kind);
    /// Removes the temporary unless committed.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    /// The name as the user gave it.
    const std::string& path() const { return path_; }
    /// Where the output is written until it is complete: a new file (or folder) of a name
    /// no other process could foresee, in the target's folder.
    const std::string& temporary() const { return temporary_; }

    /// Gives every output of this one's group (all of a run's, see OutputSet) its name, or
    /// none of them. A second call does nothing. Throws HostError.
    void commit();

private:
    friend class OutputSet;
    friend struct detail::CommitGroup;
    PendingOutput(std::string path, const detail::Target& target, std::shared_ptr<detail::CommitGroup> group);

    void seal();
    void takeName(bool exchange);
    /// Whether its name still holds the file it put there.
    bool holdsItsName() const;
    /// Puts the earlier output back; false when the name holds another process's file now.
    bool putBack();
    void dropEarlier();

    std::string path_;
    Kind kind_;
    std::string folder_;       ///< the target's folder, resolved
    std::string name_;         ///< the target's name in it
    std::string temporaryName_;
    std::string temporary_;    ///< folder_ / temporaryName_
    std::string aside_;        ///< where an earlier output waits while the names move, if not at temporaryName_
    int folderFd_ = -1;
    int lockFd_ = -1;          ///< the temporary, locked (flock) while this run may still write it
    dev_t device_ = 0;         ///< the temporary's file, the one this output gives its name
    ino_t inode_ = 0;
    int slot_ = -1;            ///< in the emergency table
    std::shared_ptr<detail::CommitGroup> group_;
};

/// One of a run's inputs, which no output may replace: a file that is read (the settings
/// file, the plug-in), or a folder whose files are (a cell's folder for a wedge's assembly).
struct RunInput {
    std::string path;
    std::string what;  ///< "the settings file", for messages
};

/// The outputs of one run, checked together before any work and committed together.
class OutputSet {
public:
    /// How an earlier output makes way: its name and the temporary's swapped in one step
    /// where the file system can (ext4, xfs, btrfs, tmpfs), or else moved aside first.
    /// The second is what a file system without the swap gets; tests can ask for it.
    enum class Replace { swapWhereSupported, moveAside };

    explicit OutputSet(Replace replace = Replace::swapWhereSupported);
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    /// Resolves `path` (symbolic links followed, "./x" and "x" alike) and checks, without
    /// changing anything: its folder exists or can be created, and is writable; a file's
    /// target is not a folder; a sequence's target is a folder of frames or nothing; no
    /// earlier output names the same file or lies inside this sequence's folder, nor this
    /// one inside an earlier sequence's. Returns its number. Throws HostError.
    std::size_t add(const std::string& path, PendingOutput::Kind kind);
    /// Refuses, with a one-line HostError, an output added so far that is one of `inputs`,
    /// lies inside an input folder, or is a sequence folder holding an input. An input that
    /// does not exist is left to fail where it is read. Throws HostError.
    void refuseInputs(const std::vector<RunInput>& inputs) const;
    /// Creates the missing folders and the temporary of output `k`, to be handed to its
    /// writer. Throws HostError.
    std::unique_ptr<PendingOutput> claim(std::size_t k);
    /// Commits every claimed output (PendingOutput::commit).
    void commit();
    /// How the outputs' messages say a stream of frames is asked for (a file that cannot be
    /// replaced may have been meant as one).
    void setStreamHint(std::string hint) { streamHint_ = std::move(hint); }

private:
    std::vector<std::unique_ptr<detail::Target>> targets_;
    std::string streamHint_;
    std::shared_ptr<detail::CommitGroup> group_;
};

}  // namespace spring::host
