#pragma once
// Progress of a render on standard error: a bar redrawn in place on a terminal, nothing
// but the final summary line otherwise (a log should not fill with bars).

#include <chrono>
#include <cstddef>
#include <string>

namespace spring::host {

class Progress {
public:
    /// `terminal`: whether standard error is one.
    Progress(std::size_t total, bool terminal);
    /// `done` frames of `total` are finished; redraws the bar at most a few times a second.
    void update(std::size_t done);
    /// Ends the bar and prints `summary` as one line, its control characters escaped.
    void finish(const std::string& summary);
    /// Seconds since construction.
    double elapsed() const;

private:
    std::size_t total_;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace spring::host
