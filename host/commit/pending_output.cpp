#include "host/commit/pending_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/commit/checked_file.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace fs = std::filesystem;
using Kind = PendingOutput::Kind;
using emergency::OutputStep;

namespace detail {

/// An output's place, resolved and checked, before anything is created.
struct Target {
    std::string path;  ///< as the user gave it
    Kind kind;
    std::string folder, name;          ///< resolved: symbolic links followed
    std::vector<std::string> missing;  ///< folders to create first, outermost first
    std::string identity() const { return (fs::path(folder) / name).string(); }
};

/// What the outputs of a run share: the folders created for them, and the commit.
struct CommitGroup {
    bool swap = true;
    bool committed = false;
    std::vector<PendingOutput*> members;
    struct Created {
        std::string path;
        int slot;
    };
    std::vector<Created> created;

    ~CommitGroup() {
        // The temporaries went with their outputs, so the folders made for them are empty.
        for (auto c = created.rbegin(); c != created.rend(); ++c) {
            if (!committed) rmdir(c->path.c_str());
            emergency::removeFolder(c->slot);
        }
    }

    void createFolder(const std::string& path, const std::string& shownAs) {
        emergency::CriticalSection critical;
        if (mkdir(path.c_str(), 0777) == 0) {
            created.push_back({path, emergency::addFolder(path.c_str())});
            return;
        }
        std::error_code ignored;
        if (errno == EEXIST && fs::is_directory(path, ignored)) return;  // another output's
        throw HostError(withErrno("cannot write '" + shownAs + "': cannot create folder '" + path + "'", errno));
    }

    void commit();
    void syncFolders();
};

}  // namespace detail

namespace {

using detail::Target;

[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason) {
    throw HostError("cannot write '" + path + "': " + reason);
}

/// "frame_00012.png": what a sequence writes, and all that the folder it replaces may hold.
bool isFrameName(const std::string& name) {
    const std::string head = "frame_";
    std::size_t k = head.size();
    if (name.compare(0, k, head) != 0) return false;
    const std::size_t digits = k;
    while (k < name.size() && std::isdigit(static_cast<unsigned char>(name[k]))) ++k;
    if (k == digits || k >= name.size() || name[k] != '.') return false;
    const std::size_t suffix = ++k;
    while (k < name.size() && std::isalnum(static_cast<unsigned char>(name[k]))) ++k;
    return k > suffix && k == name.size();
}

/// A sequence replaces its folder whole; anything but an earlier sequence's frames would be
/// lost with it.
void checkSequenceFolder(const std::string& shownAs, const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isFrameName(name) || !it->is_regular_file(error) || it->is_symlink(error))
            cannotWrite(shownAs, "it holds '" + name +
                                     "', which is not a frame of an earlier sequence (a sequence replaces its "
                                     "folder whole)");
    }
    if (error) cannotWrite(shownAs, error.message());
}

/// /dev/stdout, /dev/fd/1, /proc/self/fd/1 and the like.
bool namesADescriptor(const fs::path& absolute) {
    std::vector<std::string> parts;
    for (const fs::path& part : absolute) parts.push_back(part.string());
    if (parts.size() == 3 && parts[1] == "dev")
        return parts[2] == "stdin" || parts[2] == "stdout" || parts[2] == "stderr";
    if (parts.size() >= 4 && parts[1] == "dev") return parts[2] == "fd";
    return parts.size() >= 5 && parts[1] == "proc" && parts[3] == "fd";
}

/// A fifo, a device or a socket under an output's name would be replaced by a regular file
/// (a trace to /dev/null, as root, replaced /dev/null); a stream of frames goes to '-'.
void refuseSpecial(const std::string& shownAs, const std::string& path, const std::string& streamHint) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return;
    cannotWrite(shownAs, std::string("it is ") + fileKind(st.st_mode) + ", and only a regular file is replaced (" +
                             streamHint + ")");
}

/// How a stream of frames is asked for, in messages about a file that cannot be one.
const char* const defaultStreamHint = "an output named '-' streams the frames to standard output";

Target resolve(const std::string& path, Kind kind, const std::string& streamHint = defaultStreamHint) {
    Target t{path, kind, {}, {}, {}};
    const std::string text = kind == Kind::directory ? withoutSlash(path) : path;
    if (text.empty()) cannotWrite(path, "no name given");
    const fs::path given(text);
    // /dev/stdout and the like name a descriptor, not a file: replaced, it would be the file
    // the shell redirected to, or nothing; a stream is asked for as such.
    if (namesADescriptor(fs::absolute(given).lexically_normal()))
        cannotWrite(path, "it names a descriptor of a process, not a file (" + streamHint + ")");
    if (given.filename().string().size() > NAME_MAX)
        cannotWrite(path, "its name is longer than " + std::to_string(NAME_MAX) + " bytes");
    std::error_code error;
    const fs::file_status link = fs::symlink_status(given, error);
    // Not there, or under a file: which of the folders above is missing or a file comes next.
    if (error && error.value() != ENOENT && error.value() != ENOTDIR) cannotWrite(path, error.message());

    fs::path deepestExisting;
    if (fs::exists(link)) {
        if (fs::is_symlink(link) && !fs::exists(fs::status(given, error)))
            cannotWrite(path, "it is a symbolic link to nothing");
        const fs::path real = fs::canonical(given, error);
        if (error) cannotWrite(path, error.message());
        if (real.filename().empty() || real == real.root_path()) cannotWrite(path, "cannot replace the root folder");
        t.folder = real.parent_path().string();
        t.name = real.filename().string();
        deepestExisting = t.folder;
        const bool folder = fs::is_directory(real, error);
        if (kind == Kind::file && folder) cannotWrite(path, "it is a folder");
        refuseSpecial(path, real.string(), streamHint);
        if (kind == Kind::directory && !folder) cannotWrite(path, "it exists and is not a folder");
        if (kind == Kind::directory) checkSequenceFolder(path, real.string());
    } else {
        const std::string name = given.filename().string();
        if (name.empty() || name == "." || name == "..") cannotWrite(path, "not a file name");
        std::vector<std::string> missing;  // innermost first
        fs::path existing = given.parent_path().empty() ? fs::path(".") : given.parent_path();
        for (;;) {
            const fs::file_status s = fs::status(existing, error);
            if (fs::exists(s)) break;
            if (error && error.value() == ENOTDIR) {
                existing = existing.parent_path();  // the first that exists is the file in the way
                continue;
            }
            if (error && error.value() != ENOENT) cannotWrite(path, "'" + existing.string() + "': " + error.message());
            const std::string leaf = existing.filename().string();
            if (leaf == "..") cannotWrite(path, "'..' after a folder that does not exist");
            if (leaf != "." && !leaf.empty()) missing.push_back(leaf);
            existing = existing.parent_path().empty() ? fs::path(".") : existing.parent_path();
        }
        if (!fs::is_directory(existing, error)) cannotWrite(path, "'" + existing.string() + "' is not a folder");
        fs::path real = fs::canonical(existing, error);
        if (error) cannotWrite(path, error.message());
        deepestExisting = real;
        for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
            real /= *m;
            t.missing.push_back(real.string());
        }
        t.folder = real.string();
        t.name = name;
    }
    if (faccessat(AT_FDCWD, deepestExisting.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        cannotWrite(path, withErrno("folder '" + deepestExisting.string() + "'", errno));
    return t;
}

/// `target`'s first few bytes (whole characters), which every temporary of it begins with.
std::string temporaryStem(const std::string& target) {
    std::size_t keep = std::min<std::size_t>(target.size(), 32);
    while (keep > 0 && keep < target.size() && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
    return target.substr(0, keep);
}

constexpr std::size_t randomLetters = 8;

/// `target`'s stem, a tag and eight random letters: a name no other process can foresee,
/// short whatever the target's length.
std::string freshName(const std::string& target, const char* tag) {
    unsigned char random[randomLetters];
    for (std::size_t got = 0; got < sizeof random;) {
        const ssize_t n = getrandom(random + got, sizeof random - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) throw HostError(withErrno("no random numbers", errno));
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = temporaryStem(target) + "." + tag + "-";
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    return name;
}

/// Whether `name` is a temporary of `target` as freshName makes them.
bool isTemporaryOf(const std::string& name, const std::string& target) {
    const std::string head = temporaryStem(target) + ".tmp-";
    return name.size() == head.size() + randomLetters && name.compare(0, head.size(), head) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

/// Takes `lock` on `fd` (flock), waiting for it unless `wait` is false; false when it is
/// held elsewhere or the file system keeps no such locks.
bool lockFile(int fd, int lock, bool wait) {
    for (;;) {
        if (flock(fd, lock | (wait ? 0 : LOCK_NB)) == 0) return true;
        if (errno != EINTR) return false;
        throwIfInterrupted();
    }
}

/// Removes what runs that are gone left of `target` in `folder`: temporaries whose creator no
/// longer holds the lock it took on them (a run killed by SIGKILL, a power cut). A live run's
/// are locked and stay; where the file system keeps no locks, nothing is removed. Runs that
/// create a temporary hold the folder's lock shared until theirs is locked, so that none is
/// taken for stale in between.
void removeStaleTemporaries(const std::string& folder, const std::string& target) {
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    if (!lockFile(folderFd, LOCK_EX, false)) {
        close(folderFd);
        return;
    }
    std::vector<std::string> stale;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat st;
        if (!isTemporaryOf(name, target) || fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;  // a link planted under such a name is not followed, nor removed
        const int fd = openat(folderFd, name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat opened;
        if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            lockFile(fd, LOCK_EX, false))
            stale.push_back(name);
        close(fd);
    }
    for (const std::string& name : stale) fs::remove_all(fs::path(folder) / name, error);
    close(folderFd);
}

bool exists(int folder, const std::string& name, struct stat* st = nullptr) {
    struct stat ignored;
    return fstatat(folder, name.c_str(), st ? st : &ignored, AT_SYMLINK_NOFOLLOW) == 0;
}

void flush(int fd, const std::string& shownAs, const std::string& what) {
    if (fsync(fd) != 0 && errno != EINVAL)  // EINVAL: a file system that has nothing to flush
        throw HostError(withErrno("cannot write '" + shownAs + "': cannot flush " + what + " to the disk", errno));
}

}  // namespace

PendingOutput::PendingOutput(std::string path, Kind kind)
    : PendingOutput(path, resolve(path, kind), std::make_shared<detail::CommitGroup>()) {}

PendingOutput::PendingOutput(std::string path, const Target& target, std::shared_ptr<detail::CommitGroup> group)
    : path_(std::move(path)), kind_(target.kind), folder_(target.folder), name_(target.name), group_(std::move(group)) {
    for (const std::string& folder : target.missing) group_->createFolder(folder, path_);
    removeStaleTemporaries(folder_, name_);
    folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) cannotWrite(path_, withErrno("folder '" + folder_ + "'", errno));
    try {
        // Until the temporary is locked as this run's, no other run takes it for stale.
        const bool folderLocked = lockFile(folderFd_, LOCK_SH, true);
        // O_EXCL and O_NOFOLLOW: a file or link planted under the name is never written through.
        for (int attempt = 0;; ++attempt) {
            temporaryName_ = freshName(name_, "tmp");
            emergency::CriticalSection critical;
            const int made = kind_ == Kind::file
                                 ? openat(folderFd_, temporaryName_.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                                 : mkdirat(folderFd_, temporaryName_.c_str(), 0777);
            if (made >= 0) {
                struct stat st;
                const int found = kind_ == Kind::file
                                      ? fstat(made, &st)
                                      : fstatat(folderFd_, temporaryName_.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                if (found != 0) {
                    const int error = errno;
                    if (kind_ == Kind::file) close(made);
                    kind_ == Kind::file ? unlinkat(folderFd_, temporaryName_.c_str(), 0)
                                        : unlinkat(folderFd_, temporaryName_.c_str(), AT_REMOVEDIR);
                    cannotWrite(path_, std::strerror(error));
                }
                lockFd_ = kind_ == Kind::file ? made
                                              : openat(folderFd_, temporaryName_.c_str(),
                                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (lockFd_ >= 0) lockFile(lockFd_, LOCK_EX, false);  // new, so nobody else holds it
                device_ = st.st_dev;
                inode_ = st.st_ino;
                slot_ = emergency::addOutput(folderFd_, temporaryName_.c_str(), name_.c_str(),
                                             kind_ == Kind::directory, device_, inode_);
                break;
            }
            if (errno != EEXIST || attempt == 100) cannotWrite(path_, std::strerror(errno));
        }
        if (folderLocked) flock(folderFd_, LOCK_UN);
    } catch (...) {
        if (lockFd_ >= 0) close(lockFd_);
        close(folderFd_);
        throw;
    }
    temporary_ = (fs::path(folder_) / temporaryName_).string();
    group_->members.push_back(this);
}

PendingOutput::~PendingOutput() {
    if (slot_ >= 0) {
        putBack();  // a commit cut short
        std::error_code ignored;
        fs::remove_all(temporary_, ignored);
        emergency::removeOutput(slot_);
    }
    if (lockFd_ >= 0) close(lockFd_);
    close(folderFd_);
    auto& members = group_->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
}

void PendingOutput::commit() { group_->commit(); }

void PendingOutput::seal() {
    struct stat st;
    if (!exists(folderFd_, temporaryName_, &st)) cannotWrite(path_, "its temporary '" + temporary_ + "' is gone");
    if ((kind_ == Kind::file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) || st.st_dev != device_ ||
        st.st_ino != inode_)
        cannotWrite(path_, "its temporary '" + temporary_ + "' was replaced");
    const int fd = openat(folderFd_, temporaryName_.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (kind_ == Kind::directory ? O_DIRECTORY : 0));
    if (fd < 0) cannotWrite(path_, withErrno("its temporary '" + temporary_ + "'", errno));
    try {
        if (kind_ == Kind::directory) {
            std::error_code error;
            for (fs::directory_iterator it(temporary_, error), end; !error && it != end; it.increment(error)) {
                const int file = openat(fd, it->path().filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (file < 0) continue;
                try {
                    flush(file, path_, "'" + it->path().filename().string() + "'");
                } catch (...) {
                    close(file);
                    throw;
                }
                close(file);
            }
        }
        flush(fd, path_, "it");
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);

    // The target once more, in case it changed during the run.
    if (!exists(folderFd_, name_, &st)) return;
    if (kind_ == Kind::file && S_ISDIR(st.st_mode)) cannotWrite(path_, "it is a folder");
    if (kind_ == Kind::file && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        cannotWrite(path_, std::string("it is ") + fileKind(st.st_mode) + " now, and only a regular file is replaced");
    if (kind_ == Kind::directory) {
        if (!S_ISDIR(st.st_mode)) cannotWrite(path_, "it exists and is not a folder");
        checkSequenceFolder(path_, (fs::path(folder_) / name_).string());
    }
}

void PendingOutput::takeName(bool swap) {
    emergency::CriticalSection critical;
    const char* temporary = temporaryName_.c_str();
    const char* name = name_.c_str();
    auto failed = [this](int error) { cannotWrite(path_, withErrno("cannot rename its temporary", error)); };
    if (!exists(folderFd_, name_)) {
        if (renameat(folderFd_, temporary, folderFd_, name) != 0) failed(errno);
        emergency::setOutputStep(slot_, OutputStep::placed);
        return;
    }
    if (swap) {
        if (renameat2(folderFd_, temporary, folderFd_, name, RENAME_EXCHANGE) == 0) {
            emergency::setOutputStep(slot_, OutputStep::exchanged);
            return;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) failed(errno);
    }
    do aside_ = freshName(name_, "old");
    while (exists(folderFd_, aside_));
    if (renameat(folderFd_, name, folderFd_, aside_.c_str()) != 0) failed(errno);
    emergency::setOutputStep(slot_, OutputStep::movedAside, aside_.c_str());
    if (renameat(folderFd_, temporary, folderFd_, name) != 0) failed(errno);
    emergency::setOutputStep(slot_, OutputStep::movedIn);
}

bool PendingOutput::holdsItsName() const { return emergency::holds(folderFd_, name_.c_str(), device_, inode_); }

bool PendingOutput::putBack() {
    emergency::CriticalSection critical;
    const OutputStep step = emergency::outputStep(slot_);
    if (step == OutputStep::claimed || step == OutputStep::committed) return true;
    const emergency::PutBack result = emergency::putBack(slot_);
    if (result == emergency::PutBack::failed)
        warn("could not put back the earlier '" + path_ + "'" +
             (aside_.empty() ? "" : "; it is kept as '" + (fs::path(folder_) / aside_).string() + "'"));
    return result != emergency::PutBack::crossed;
}

void PendingOutput::dropEarlier() {
    OutputStep step;
    {
        emergency::CriticalSection critical;
        step = emergency::outputStep(slot_);
        emergency::setOutputStep(slot_, OutputStep::committed);
    }
    std::error_code ignored;
    if (step == OutputStep::exchanged) fs::remove_all(temporary_, ignored);
    if (step == OutputStep::movedIn) fs::remove_all(fs::path(folder_) / aside_, ignored);
    emergency::removeOutput(slot_);
    slot_ = -1;
}

namespace {

/// For the tests of a commit crossed by another run: with SPRINGHOST_TEST_COMMIT_PAUSE set to
/// a file's name, once the first of two or more outputs has its name, the run creates that
/// file and waits until a stop is asked for or the file is removed. Given as "hang:NAME", it
/// does not answer a stop, so that the stop's deadline undoes the run from the handler.
void pauseForTests(std::size_t taken, std::size_t outputs) {
    const char* hook = std::getenv("SPRINGHOST_TEST_COMMIT_PAUSE");
    if (!hook || !*hook || taken != 1 || outputs < 2) return;
    const bool hang = std::strncmp(hook, "hang:", 5) == 0;
    const char* mark = hang ? hook + 5 : hook;
    close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    pollfd stop{hang ? -1 : stopDescriptor(), POLLIN, 0};
    while (access(mark, F_OK) == 0) {
        if (poll(&stop, 1, 10) > 0) return;
    }
}

}  // namespace

void detail::CommitGroup::commit() {
    if (committed) return;
    for (PendingOutput* m : members) m->seal();
    try {
        for (std::size_t k = 0; k < members.size(); ++k) {
            throwIfInterrupted();  // until the last name is taken, a stop undoes them all
            members[k]->takeName(swap);
            pauseForTests(k + 1, members.size());
        }
        // Another run that committed under one of these names meanwhile would leave this one
        // half replaced: then none of it is kept.
        for (PendingOutput* m : members)
            if (!m->holdsItsName())
                cannotWrite(m->path_, "another process gave it a file of its own while this run was giving its "
                                      "outputs their names; that file is left, and none of this run's is kept");
        syncFolders();
    } catch (...) {
        for (std::size_t k = members.size(); k-- > 0;) members[k]->putBack();
        throw;
    }
    committed = true;
    for (PendingOutput* m : members) m->dropEarlier();
}

void detail::CommitGroup::syncFolders() {
    std::vector<std::string> synced;
    auto sync = [&synced](const std::string& folder, int fd, const std::string& shownAs) {
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) return;
        synced.push_back(folder);
        flush(fd, shownAs, "folder '" + folder + "'");
    };
    for (PendingOutput* m : members) sync(m->folder_, m->folderFd_, m->path_);
    // A created folder lives by its entry in the folder above it.
    for (const Created& c : created) {
        const std::string parent = fs::path(c.path).parent_path().string();
        const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        try {
            sync(parent, fd, c.path);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
    }
}

OutputSet::OutputSet(Replace replace) : group_(std::make_shared<detail::CommitGroup>()) {
    group_->swap = replace == Replace::swapWhereSupported;
}

OutputSet::~OutputSet() = default;

std::size_t OutputSet::add(const std::string& path, Kind kind) {
    auto target = std::make_unique<Target>(resolve(path, kind, streamHint_.empty() ? defaultStreamHint : streamHint_));
    const std::string identity = target->identity();
    auto inside = [](const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
    };
    for (const auto& earlier : targets_) {
        const std::string other = earlier->identity();
        if (other == identity) {
            if (earlier->path == path) throw HostError("'" + path + "' is given as two outputs");
            throw HostError("'" + earlier->path + "' and '" + path + "' are the same file");
        }
        if (earlier->kind == Kind::directory && inside(identity, other))
            throw HostError("'" + path + "' lies inside the sequence folder '" + earlier->path + "'");
        if (kind == Kind::directory && inside(other, identity))
            throw HostError("'" + earlier->path + "' lies inside the sequence folder '" + path + "'");
    }
    targets_.push_back(std::move(target));
    return targets_.size() - 1;
}

void OutputSet::refuseInputs(const std::vector<RunInput>& inputs) const {
    auto inside = [](const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
    };
    for (const RunInput& input : inputs) {
        struct stat in;
        std::error_code error;
        if (input.path.empty() || stat(input.path.c_str(), &in) != 0) continue;
        const std::string real = fs::canonical(input.path, error).string();
        if (error) continue;
        for (const auto& t : targets_) {
            const std::string output = t->identity();
            struct stat out;
            const bool same = stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
            if (same || (S_ISDIR(in.st_mode) && inside(output, real)))
                throw HostError("cannot write '" + t->path + "': it " + (same ? "is " : "lies inside ") + input.what +
                                " '" + input.path + "', which this run reads");
            if (t->kind == Kind::directory && inside(real, output))
                throw HostError("cannot write '" + t->path + "': it holds " + input.what + " '" + input.path +
                                "', which this run reads");
        }
    }
}

std::unique_ptr<PendingOutput> OutputSet::claim(std::size_t k) {
    const Target& target = *targets_.at(k);
    return std::unique_ptr<PendingOutput>(new PendingOutput(target.path, target, group_));
}

void OutputSet::commit() { group_->commit(); }

}  // namespace spring::host
