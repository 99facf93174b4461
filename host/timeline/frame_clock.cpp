/*
 * Turns a frame rate or a list of times into the host times of a shot's frames. Both rate builders
 * take each time from FrameRate::time, so a time asked for singly equals the clock's own to the
 * last bit.
 */
#include "host/timeline/frame_clock.h"

#include <algorithm>

namespace spring::host {

// A clock made without times points at this one shared vector, so its size() and begin() work
// without a null check.
const std::shared_ptr<const std::vector<double>>& FrameTimes::none() {
    static const auto empty = std::make_shared<const std::vector<double>>();
    return empty;
}

FrameClock FrameClock::uniform(std::size_t frames, double fps) {
    FrameClock clock;
    clock.fps = fps;
    std::vector<double> times(frames);
    for (std::size_t n = 0; n < frames; ++n) times[n] = FrameRate{fps}.time(n);
    clock.times = std::move(times);
    return clock;
}

FrameClock FrameClock::uniformRatio(std::size_t frames, std::uint32_t numerator, std::uint32_t denominator) {
    FrameClock clock;
    clock.fps = static_cast<double>(numerator) / static_cast<double>(denominator);
    std::vector<double> times(frames);
    // n x denominator is exact below 2^53, so the division is the one rounding.
    const FrameRate rate{clock.fps, numerator, denominator};
    for (std::size_t n = 0; n < frames; ++n) times[n] = rate.time(n);
    clock.times = std::move(times);
    return clock;
}

FrameClock FrameClock::explicitTimes(std::vector<double> times, double fps) {
    FrameClock clock;
    clock.fps = fps;
    clock.times = std::move(times);
    return clock;
}

// The largest time, not the last, because given times may run backward: 0, 2, 1 last 2.
double FrameClock::duration() const {
    return times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
}

// A numerator of 0 marks a plain number, divided by fps. At 24000/1001, frame 24 is 24 x 1001 /
// 24000 = 1.001.
double FrameRate::time(std::size_t n) const {
    // n x denominator is exact below 2^53, so the division is the one rounding.
    return numerator ? static_cast<double>(n) * static_cast<double>(denominator) / static_cast<double>(numerator)
                     : static_cast<double>(n) / fps;
}

FrameClock FrameRate::clock(std::size_t frames) const {
    return numerator ? FrameClock::uniformRatio(frames, numerator, denominator) : FrameClock::uniform(frames, fps);
}

}  // namespace spring::host
