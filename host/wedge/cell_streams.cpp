#include "host/wedge/cell_streams.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "host/base/host_error.h"
#include "host/base/resources.h"
#include "host/commit/io_rows.h"

namespace spring::host {

namespace {

/// Reads into `rows` until they are full; false when the stream ends first, fails, or `wake`
/// becomes readable.
bool readRows(int fd, int wake, std::vector<iovec>& rows) {
    for (std::size_t first = 0; first < rows.size();) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waits[1].revents & POLLIN) return false;
        const ssize_t n = readv(fd, &rows[first], static_cast<int>(std::min<std::size_t>(rows.size() - first, IOV_MAX)));
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        advanceRows(rows, first, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

CellStreams::CellStreams(const WedgePlan& plan, GridWriter& writer, std::vector<int> streams)
    : plan_(plan), writer_(writer), delivered_(streams.size()), ended_(streams.size()) {
    std::size_t started = 0;
    try {
        wake_ = eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) throw HostError(withErrno("cannot read the wedge's cells: eventfd", errno));
        for (; started < streams.size(); ++started) {
            if (streams[started] < 0)
                ended_[started] = 1;
            else
                readers_.push_back(startThread("reading the cells' frames", &CellStreams::read, this, started, streams[started]));
        }
    } catch (...) {
        for (std::size_t k = started; k < streams.size(); ++k)
            if (streams[k] >= 0) close(streams[k]);
        stop();
        throw;
    }
}

CellStreams::~CellStreams() { stop(); }

void CellStreams::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    released_.notify_all();
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    for (std::thread& reader : readers_)
        if (reader.joinable()) reader.join();
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
}

void CellStreams::read(std::size_t cell, int fd) {
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(plan_.width);
    const std::ptrdiff_t stride = writer_.stride();
    std::vector<iovec> rows(static_cast<std::size_t>(plan_.height));
    for (std::size_t n = 0; n < plan_.frames; ++n) {
        {
            // Frame n goes where frame n - grids was, once that has been written.
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [&] { return closing_ || written_ + writer_.grids() > n; });
            if (closing_) break;
        }
        std::uint8_t* top = writer_.cellTop(n % writer_.grids(), cell);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = {top + static_cast<std::ptrdiff_t>(r) * stride, rowBytes};
        if (!readRows(fd, wake_, rows)) break;
        writer_.take(n % writer_.grids(), n, cell);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delivered_[cell] = n + 1;
        }
        arrived_.notify_all();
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
    for (std::size_t k = 0; k < delivered_.size(); ++k) shown[k] = delivered_[k] > n;
    return true;
}

void CellStreams::release(std::size_t n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = n + 1;
    }
    released_.notify_all();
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
