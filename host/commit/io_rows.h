#pragma once
// A picture's rows as the buffers of one readv or writev, which may move fewer bytes than asked.

#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spring::host {

/// Takes `moved` bytes off the front of rows[first...], advancing `first` past the rows done.
inline void advanceRows(std::vector<iovec>& rows, std::size_t& first, std::size_t moved) {
    while (moved > 0) {
        iovec& row = rows[first];
        const std::size_t taken = std::min(moved, row.iov_len);
        row.iov_base = static_cast<std::uint8_t*>(row.iov_base) + taken;
        row.iov_len -= taken;
        moved -= taken;
        if (row.iov_len == 0) ++first;
    }
}

}  // namespace spring::host
