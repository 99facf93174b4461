/*
 * Writes output files so that a failure cannot pass unnoticed, and reads input files within a size
 * limit. Bytes reach a CheckedFile directly or through a stdio stream laid over it; both paths end
 * in write(), which keeps the first error and counts what the system took. close() then compares
 * that count with the file's size and throws, so a writer has to call it. The reading functions
 * check the opened descriptor and not the path, one throwing on trouble, the other reporting it in
 * its result.
 */
#include "host/commit/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/base/host_error.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace {

/// "2.5 MiB", "300 bytes".
std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    // 2621440 bytes become 2560 KiB, then 2.5 with unit 1: "2.5 MiB". The loop stops at TiB, the
    // last unit in the array.
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

// Null means a regular file, so callers can test the result as the reason to refuse. A symbolic
// link shows up only in a mode from lstat, since fstat describes what was opened.
const char* fileKind(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

CheckedFile::CheckedFile(const std::string& path, const std::string& shownAs) : shownAs_(shownAs) {
    // Empties an existing file at once. A link as the last part of the path is refused, though
    // links among its folders are followed.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) throw HostError(withErrno("cannot write '" + shownAs_ + "'", errno));
}

// Releases without reporting: an error still pending here is lost. The stream goes first because
// fclose flushes its buffer through fd_. After close() there is nothing left to do.
CheckedFile::~CheckedFile() {
    if (stream_) std::fclose(stream_);  // its close function leaves the descriptor alone
    if (fd_ >= 0) ::close(fd_);
}

// Continues after partial writes: if 4 of 10 bytes are taken, the next round offers the other 6.
// Once error_ is set, later calls do nothing, and close() reports it.
void CheckedFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            // Nothing taken and no error given would repeat forever, so it counts as a failure.
            error_ = EIO;
        } else if (errno != EINTR) {
            error_ = errno;
            if (error_ == EFBIG) noteFileTooLarge(shownAs_.c_str());  // for the line of the SIGXFSZ that came with it
        }
    }
}

// The cookie is the CheckedFile that stream() passed. write() takes all the bytes or sets error_,
// so success can report the full size.
ssize_t CheckedFile::streamWrite(void* cookie, const char* data, std::size_t size) {
    auto* file = static_cast<CheckedFile*>(cookie);
    file->write(data, size);
    if (file->error_ == 0) return static_cast<ssize_t>(size);
    errno = file->error_;
    return -1;
}

// Made on first use and owned by this object, so callers must not fclose it. It buffers: flush it
// before calling write() directly, or the bytes land out of order. The object must stay at its
// address, which the stream holds.
std::FILE* CheckedFile::stream() {
    if (!stream_) {
        cookie_io_functions_t functions{};
        functions.write = &CheckedFile::streamWrite;
        stream_ = fopencookie(this, "w", functions);
        if (!stream_) throw HostError(withErrno("cannot write '" + shownAs_ + "'", errno));
    }
    return stream_;
}

// To be called once: a second call finds no descriptor and throws.
void CheckedFile::close() {
    if (stream_) {
        // The buffer has to be emptied before the size is compared. A failed flush needs no check
        // here, as write() has kept its error.
        std::fflush(stream_);
        std::fclose(stream_);
        stream_ = nullptr;
    }
    const int fd = fd_;
    // Given up before anything can throw, so the destructor does not close the same descriptor
    // again.
    fd_ = -1;
    struct stat st;
    int error = error_;
    if (error == 0 && fstat(fd, &st) != 0) error = errno;
    // What reached the file is what was written, and nothing else wrote into it meanwhile.
    if (error == 0 && static_cast<std::uint64_t>(st.st_size) != written_) {
        ::close(fd);
        throw HostError("cannot write '" + shownAs_ + "': it holds " + std::to_string(st.st_size) + " bytes of the " +
                        std::to_string(written_) + " written");
    }
    // Closes even after an earlier error, which keeps precedence in the message. EINTR is not
    // counted, since Linux has released the descriptor by then.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) throw HostError(withErrno("cannot write '" + shownAs_ + "'", error));
}

void writeWholeFile(const std::string& path, const std::string& bytes, const std::string& shownAs) {
    CheckedFile file(path, shownAs);
    file.write(bytes.data(), bytes.size());
    // Without this call a failed write would go unreported.
    file.close();
}

std::string readInputFile(const std::string& path, std::size_t most, const std::string& what) {
    // Not blocking on a fifo, and never taking a terminal as the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw HostError(withErrno(what + ": cannot read", errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved first, because close() may change errno.
        const int error = errno;
        close(fd);
        throw HostError(withErrno(what + ": cannot read", error));
    }
    if (const char* kind = fileKind(st.st_mode)) {
        close(fd);
        throw HostError(what + ": it is " + kind + ", not a file to read");
    }
    // Refuses a large file before reading it; exactly the limit is allowed. The loop checks again
    // because the file may grow meanwhile.
    if (static_cast<std::uint64_t>(st.st_size) > most) {
        close(fd);
        throw HostError(what + ": it is " + sizeText(static_cast<std::uint64_t>(st.st_size)) + ", more than the " +
                        sizeText(most) + " such a file may hold");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > most) {
                close(fd);
                throw HostError(what + ": it grew past the " + sizeText(most) + " such a file may hold");
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            close(fd);
            throw HostError(withErrno(what + ": cannot read", error));
        }
    }
    close(fd);
    return text;
}

// Problems with the file go into the result and do not throw: found is false when nothing is
// there, and problem says why an existing file could not be read.
FileTail readFileTail(const std::string& path, std::size_t most) {
    FileTail tail;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        tail.found = error != ENOENT && error != ENOTDIR;
        if (!tail.found) return tail;
        // ELOOP can also come from too many links among the folders, so lstat confirms that the
        // file itself is one.
        tail.problem = error == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                           ? "it is a symbolic link, not a regular file"
                           : withErrno("cannot read it", error);
        return tail;
    }
    tail.found = true;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        tail.problem = withErrno("cannot read it", errno);
        close(fd);
        return tail;
    }
    if (const char* kind = fileKind(st.st_mode)) {
        tail.problem = std::string("it is ") + kind + ", not a regular file";
        close(fd);
        return tail;
    }
    tail.size = static_cast<std::uint64_t>(st.st_size);
    // With 1000 bytes and a limit of 300, reading starts at 700. The range is fixed here, so bytes
    // appended later are left out.
    const std::uint64_t start = tail.size > most ? tail.size - most : 0;
    tail.text.resize(static_cast<std::size_t>(tail.size - start));
    std::size_t got = 0;
    while (got < tail.text.size()) {
        const ssize_t n = pread(fd, &tail.text[got], tail.text.size() - got, static_cast<off_t>(start + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;  // cut short meanwhile
        } else if (errno != EINTR) {
            tail.problem = withErrno("cannot read it", errno);
            break;
        }
    }
    // Drops the zero bytes left by the resize where reading ended early.
    tail.text.resize(got);
    close(fd);
    return tail;
}

std::string lowSpaceNote(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Keeps the slash, so "/a.png" gives "/" and not an empty path.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct statvfs fs;
    // The note is only an addition to a message, so a failed query yields none.
    if (statvfs(folder.c_str(), &fs) != 0) return "";
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    // Quiet from 1 MiB up: 256 free blocks of 4096 bytes give no note, 255 give "only 1020.0 KiB
    // are left on its disk".
    if (free >= (std::uint64_t{1} << 20)) return "";
    return free == 0 ? "no space is left on its disk" : "only " + sizeText(free) + " are left on its disk";
}

}  // namespace spring::host
