#pragma once
// Files the host writes and reads through descriptors of its own. A write is checked to the
// last byte, so that a full disk or a file-size limit fails the output with its own reason
// ("No space left on device"), never a stale errno or a library's "Write Error", and the
// file's size is compared with what was written before the output may take its name. An
// input is read only when it is a regular file: a fifo would block, a device never end.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace spring::host {

/// "a fifo", "a character device", "a block device", "a socket", "a folder" or "a symbolic
/// link", for messages; null for a regular file.
const char* fileKind(mode_t mode);

class CheckedFile {
public:
    /// Opens `path` for writing, created or emptied, never through a symbolic link, and
    /// close-on-exec. `shownAs` names the output in messages. Throws HostError.
    CheckedFile(const std::string& path, const std::string& shownAs);
    /// Closes without a word; a file not closed is abandoned.
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    /// Writes every byte, or records why it could not (the first failure; later writes then
    /// do nothing). Safe from one thread at a time.
    void write(const void* data, std::size_t size);
    /// The same file as a stdio stream, for libraries that write through one (libpng): its
    /// writes are checked as write()'s. Buffered as setvbuf sets it; flushed by close().
    std::FILE* stream();
    /// errno of the first write that failed, 0 while none has.
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }
    int descriptor() const { return fd_; }

    /// Flushes the stream, checks that the file holds exactly the bytes written, closes.
    /// Throws HostError: "cannot write 'NAME': REASON".
    void close();

private:
    static ssize_t streamWrite(void* cookie, const char* data, std::size_t size);

    int fd_ = -1;
    std::string shownAs_;
    std::uint64_t written_ = 0;
    int error_ = 0;
    std::FILE* stream_ = nullptr;
};

/// Writes `bytes` as the whole of `path` through a CheckedFile. Throws HostError.
void writeWholeFile(const std::string& path, const std::string& bytes, const std::string& shownAs);

/// The whole of `path`, a regular file of at most `most` bytes; anything else (missing, a
/// folder, a fifo, a device, larger) is refused without blocking, with HostError "WHAT:
/// REASON". `what` names the input: "settings 'shot.json'".
std::string readInputFile(const std::string& path, std::size_t most, const std::string& what);

/// What a file of a folder the host does not trust holds (a farm's logs, which anyone with
/// the folder could have replaced): opened without blocking and never through a symbolic
/// link, read only when it is a regular file, and then only its last `most` bytes.
struct FileTail {
    bool found = false;    ///< something is there under the name
    std::string problem;   ///< why it was not read ("it is a fifo, not a regular file"); empty when it was
    std::uint64_t size = 0;  ///< the whole file's bytes
    std::string text;      ///< its last `most` bytes
};
FileTail readFileTail(const std::string& path, std::size_t most);

/// "only 4.0 KiB are left on its disk" when the file system holding `path` has less than
/// a MiB left, else empty: a reason for a writer (ffmpeg) that failed without saying why.
std::string lowSpaceNote(const std::string& path);

}  // namespace spring::host
