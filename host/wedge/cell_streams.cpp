#include "host/wedge/cell_streams.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "host/base/host_error.h"
#include "host/base/resources.h"

namespace spring::host {

namespace {

/// Reads what notices there are, at least one, into `notices`: their count, 0 once the
/// stream ends or fails or `wake` becomes readable.
std::size_t readNotices(int fd, int wake, char (&notices)[64]) {
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (waits[1].revents & POLLIN) return 0;
        const ssize_t n = ::read(fd, notices, sizeof notices);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return 0;
    }
}

}  // namespace

CellStreams::CellStreams(const WedgePlan& plan, GridWriter& writer, std::vector<int> notices, std::vector<int> credits)
    : plan_(plan), writer_(writer), credits_(std::move(credits)), delivered_(notices.size()), ended_(notices.size()) {
    std::size_t started = 0;
    try {
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) throw HostError(withErrno("cannot read the wedge's cells: eventfd", errno));
        for (; started < notices.size(); ++started) {
            if (notices[started] < 0)
                ended_[started] = 1;
            else
                readers_.push_back(startThread("reading the cells' frames", &CellStreams::read, this, started, notices[started]));
        }
    } catch (...) {
        for (std::size_t k = started; k < notices.size(); ++k)
            if (notices[k] >= 0) close(notices[k]);
        stop();
        throw;
    }
}

CellStreams::~CellStreams() { stop(); }

void CellStreams::stop() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    for (std::thread& reader : readers_)
        if (reader.joinable()) reader.join();
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
    // A cell waiting for its grid back now finds its standard input closed.
    for (int& fd : credits_)
        if (fd >= 0) close(fd), fd = -1;
}

void CellStreams::read(std::size_t cell, int fd) {
    char notices[64];
    for (std::size_t n = 0; n < plan_.frames;) {
        const std::size_t count = readNotices(fd, wake_, notices);
        if (count == 0) break;
        bool early = false;
        for (std::size_t k = 0; k < count && n < plan_.frames; ++k, ++n) {
            {
                // A frame is drawn only into a grid handed back: one beyond says the cell is not
                // following the ring, and what it drew cannot be trusted.
                std::lock_guard<std::mutex> lock(mutex_);
                early = n >= written_ + writer_.grids();
            }
            if (early) break;
            writer_.take(n % writer_.grids(), n, cell);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                delivered_[cell] = n + 1;
            }
            arrived_.notify_all();
        }
        if (early) break;
    }
    close(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_[cell] = 1;
    }
    arrived_.notify_all();
}

bool CellStreams::waitFor(std::size_t n, std::chrono::milliseconds timeout, std::vector<char>& shown) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ready = arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t k = 0; k < delivered_.size(); ++k)
            if (delivered_[k] <= n && !ended_[k]) return false;
        return true;
    });
    if (!ready) return false;
    shown.resize(delivered_.size());
    // 0 marks a cell that ended before frame n: with 5 frames delivered, frame 4 gives 1 and frame
    // 5 gives 0. On a timeout `shown` is left untouched.
    for (std::size_t k = 0; k < delivered_.size(); ++k) shown[k] = delivered_[k] > n;
    return true;
}

void CellStreams::release(std::size_t n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = n + 1;
    }
    // Every cell that will draw frame n + grids gets the grid back; a cell that has ended
    // refuses the byte, which is of no matter. The pipe never fills: a cell has at most
    // `grids` bytes unread.
    if (n + writer_.grids() >= plan_.frames) return;
    const char credit = 'g';
    for (int fd : credits_)
        if (fd >= 0) [[maybe_unused]] const ssize_t ignored = ::write(fd, &credit, 1);
}

std::size_t CellStreams::delivered(std::size_t cell) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_[cell];
}

std::size_t CellStreams::delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t total = 0;
    for (std::size_t d : delivered_) total += d;
    return total;
}

}  // namespace spring::host
