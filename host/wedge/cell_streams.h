#pragma once
// The cells' frames as they stream in from their renders (on their standard output), every cell's read on a
// thread of its own straight into its place in the grid writer's grids, frame n into grid
// n % grids: the grid of a frame is written while the cells draw the next ones.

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
    /// Reads `streams[k]` (cell k's standard output, closed here; -1 for a cell that did not
    /// start) into `writer`'s grids, each stream the plan's frames of the plan's size.
    CellStreams(const WedgePlan& plan, GridWriter& writer, std::vector<int> streams);
    /// Stops reading: the streams close, so that a cell still writing fails at once.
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
    mutable std::mutex mutex_;
    std::condition_variable arrived_, released_;
    std::vector<std::size_t> delivered_;
    std::vector<char> ended_;
    std::size_t written_ = 0;  ///< frames released
    bool closing_ = false;
    std::vector<std::thread> readers_;
};

}  // namespace spring::host
