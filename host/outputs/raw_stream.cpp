#include "host/outputs/raw_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/base/host_error.h"
#include "host/commit/io_rows.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace {

/// Standard output as a descriptor of the stream's own. A pipe is opened anew, as a
/// description of its own that can be non-blocking (a stop must reach a writer whose reader is
/// slow) without changing the one the shell and the pipe's other writers share.
int openStream(const std::string& shownAs) {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) throw HostError(withErrno(shownAs + ": no standard output", errno));
    if (S_ISFIFO(st.st_mode)) {
        const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (own >= 0) return own;
    }
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw HostError(withErrno(shownAs + ": cannot write standard output", errno));
    return fd;
}

class RawStreamSink final : public FrameSink {
public:
    RawStreamSink() : FrameSink(nullptr) {}
    ~RawStreamSink() override {
        if (fd_ >= 0) close(fd_);
    }

    void begin(const ShotDescription& shot) override {
        rowBytes_ = 4 * static_cast<std::size_t>(shot.width);
        rows_.resize(static_cast<std::size_t>(shot.height));
        fd_ = openStream(shownAs());
    }

    void frame(const Frame& frame) override {
        // OpenGL's rows run bottom-up: gathered top row first, not copied.
        const std::size_t height = rows_.size();
        for (std::size_t r = 0; r < height; ++r)
            rows_[r] = {const_cast<std::uint8_t*>(frame.bgra) + (height - 1 - r) * rowBytes_, rowBytes_};  // only read
        for (std::size_t first = 0; first < height;) {
            const ssize_t n = writev(fd_, &rows_[first], static_cast<int>(std::min<std::size_t>(height - first, IOV_MAX)));
            if (n > 0) {
                advanceRows(rows_, first, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                waitUntilWritable();
            } else if (n == 0 || errno != EINTR) {
                fail(n == 0 ? EPIPE : errno);
            }
        }
    }

    void end() override {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 && errno != EINTR) fail(errno);
    }

private:
    void waitUntilWritable() const {
        pollfd waits[2] = {{fd_, POLLOUT, 0}, {stopDescriptor(), POLLIN, 0}};
        while (poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
        }
        throwIfInterrupted();
    }

    [[noreturn]] void fail(int error) const {
        if (error == EPIPE) throw HostError("cannot write standard output (" + shownAs() + "): its reader stopped reading");
        throw HostError(withErrno("cannot write standard output (" + shownAs() + ")", error));
    }

    int fd_ = -1;
    std::size_t rowBytes_ = 0;
    std::vector<iovec> rows_;
};

}  // namespace

std::unique_ptr<FrameSink> makeRawStreamSink(std::unique_ptr<PendingOutput>) {
    return std::make_unique<RawStreamSink>();
}

}  // namespace spring::host
