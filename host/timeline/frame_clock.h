#pragma once
// The host times at which a shot's frames are shown.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace spring::host {

/// The most frames a shot may have, however they are given (a clock of them is 80 MB).
constexpr std::size_t maxFrames = 10000000;

struct FrameClock;

/// A shot's frame rate: a number, or a ratio of whole numbers such as 24000/1001, whose
/// frames keep their one rounding.
struct FrameRate {
    double fps = 60.0;
    std::uint32_t numerator = 0, denominator = 0;  ///< of a ratio; 0 for a number
    /// `frames` frames at this rate from host time 0.
    FrameClock clock(std::size_t frames) const;
    /// Frame n's host time at this rate, as its clock has it.
    double time(std::size_t n) const;
};

/// Frames first to last of a shot, both included.
struct FrameRange {
    std::size_t first = 0, last = 0;
    std::size_t frames() const { return last - first + 1; }
    bool operator==(const FrameRange& o) const { return first == o.first && last == o.last; }
    bool operator!=(const FrameRange& o) const { return !(*this == o); }
};

/// A clock's frame times, which every copy of the clock shares (they never change once made):
/// a clock of a million frames is 8 MB, and a shot's definition, its shot, its timeline's cache
/// and the background's copy of the shot each hold the clock. Reads as the vector it holds.
class FrameTimes {
public:
    FrameTimes() : times_(none()) {}
    FrameTimes(std::vector<double> times)  // NOLINT: a clock's times are given as a vector
        : times_(std::make_shared<const std::vector<double>>(std::move(times))) {}
    operator const std::vector<double>&() const { return *times_; }  // NOLINT: read as the vector
    const std::vector<double>& all() const { return *times_; }

    double operator[](std::size_t n) const { return (*times_)[n]; }
    std::size_t size() const { return times_->size(); }
    bool empty() const { return times_->empty(); }
    double front() const { return times_->front(); }
    double back() const { return times_->back(); }
    std::vector<double>::const_iterator begin() const { return times_->begin(); }
    std::vector<double>::const_iterator end() const { return times_->end(); }
    bool operator==(const FrameTimes& other) const { return times_ == other.times_ || *times_ == *other.times_; }
    bool operator!=(const FrameTimes& other) const { return !(*this == other); }

private:
    static const std::shared_ptr<const std::vector<double>>& none();
    std::shared_ptr<const std::vector<double>> times_;
};

struct FrameClock {
    double fps = 60.0;  ///< frames per second of playback and of the video
    FrameTimes times;   ///< host time of frame n

    /// Frame n at n / fps, each the one division, for n = 0 to frames - 1.
    static FrameClock uniform(std::size_t frames, double fps);
    /// Frame n at n x denominator / numerator, rounded once: the rate numerator / denominator
    /// (24000/1001) without the rounding of the rate itself.
    static FrameClock uniformRatio(std::size_t frames, std::uint32_t numerator, std::uint32_t denominator);
    /// Every frame's time given (scrubbing: repeated or backward times are kept as given).
    static FrameClock explicitTimes(std::vector<double> times, double fps);

    std::size_t frames() const { return times.size(); }
    /// The length of the shot in host time, as a timeline shows it: the latest frame time.
    double duration() const;
};

}  // namespace spring::host
