#pragma once
// The cells' frames as they stream in from their renders, each render drawing its frame n
// into its own place in the grid writer's grid n % grids (GridWriter::ring) and saying so on
// its standard output, every cell's notices read on a thread of its own: the grid of a frame
// is written while the cells draw the next ones, and once written its grid is handed back
// to every cell for frame n + grids.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "host/wedge/grid_tiler.h"

namespace spring::host {

class CellStreams {
public:
    /// Takes cell k's frames as `notices[k]` (its standard output) announces them, each the
    /// plan's size, and hands grids back on `credits[k]` (its standard input); both closed
    /// here, -1 for a cell that did not start.
    CellStreams(const WedgePlan& plan, GridWriter& writer, std::vector<int> notices, std::vector<int> credits);
    /// Stops reading: the streams close, so that a cell still drawing fails at once.
    ~CellStreams();
    CellStreams(const CellStreams&) = delete;
    CellStreams& operator=(const CellStreams&) = delete;

    /// Waits at most `timeout` until every cell has delivered frame n or its stream has ended
    /// before it; then shown[k] tells whether cell k's frame n is in its grid. False when the
    /// time ran out first.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout, std::vector<char>& shown);
    /// Frame n has been written: its grid can take frame n + grids.
    void release(std::size_t n);
    /// Frames cell k delivered so far.
    std::size_t delivered(std::size_t cell) const;
    /// Frames all the cells delivered so far.
    std::size_t delivered() const;

private:
    void read(std::size_t cell, int fd);
    void stop();

    const WedgePlan& plan_;
    GridWriter& writer_;
    int wake_ = -1;  ///< an eventfd, readable once the readers are to stop
    std::vector<int> credits_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::size_t> delivered_;
    std::vector<char> ended_;
    std::size_t written_ = 0;  ///< frames released
    std::vector<std::thread> readers_;
};

}  // namespace spring::host
