#pragma once
// The plug-in's state after each frame of the timeline, kept so that a frame shown again is
// restored rather than simulated again: scrubbing back shows the ball as it was at that
// frame, and a second pass forward never steps the same stretch of time twice.
//
// The frames kept are always 0 to cachedFrames() - 1: a frame is simulated from the one
// before it, so the cache grows at its end and a control change cuts it back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/timeline/frame_clock.h"

namespace spring::host {

class FrameCache {
public:
    /// What the cache drives: the plug-in's state out and in, and a redraw at a host time.
    class Simulation {
    public:
        virtual ~Simulation() = default;
        /// Whether the state can be saved and restored at all.
        virtual bool rewinds() const = 0;
        /// The state after the last redraw, into `state`. Throws HostError if it cannot.
        virtual void save(std::vector<std::uint8_t>& state) = 0;
        /// The bytes save() would take now, so that the budget is checked before they are
        /// allocated; 0 when not known before saving.
        virtual std::size_t stateSize() { return 0; }
        /// Restores a state that save() gave. Throws HostError if it is refused.
        virtual void load(const std::vector<std::uint8_t>& state) = 0;
        /// A redraw nobody sees at host time `t`, the timeline's `frame`: the plug-in
        /// advances to it.
        virtual void redraw(double t, std::size_t frame) = 0;
    };

    /// The ball's state is 2744 to 3144 bytes: some 85000 frames, 24 minutes at 60 a second.
    static constexpr std::size_t defaultBudget = std::size_t{256} << 20;

    /// The frames of `timeline` (its frame n at times[n]), their states kept in at most
    /// `budget` bytes; frame 0 is kept whatever its size, so that there is always a start.
    /// The plug-in must have just started (init, no redraw yet).
    FrameCache(Simulation& simulation, FrameClock timeline, std::size_t budget = defaultBudget);

    /// Shows frame n (clamped to the timeline) by calling `draw` with its time and n, in which the
    /// caller redraws the plug-in where it can be seen. A cached frame is restored first, so
    /// that this redraw does not step. Otherwise the state is brought to frame n - 1, from
    /// the last cached frame before n, by unseen redraws at each frame's time, each frame
    /// cached as it goes; the redraw in `draw` then steps to frame n, which is cached too.
    /// Without rewind, `draw` alone: the plug-in gets the time as it is.
    void show(std::size_t n, const std::function<void(double t, std::size_t frame)>& draw);
    /// A control changed while frame n is shown: the frames after it were simulated with
    /// the old value and are dropped.
    void dropAfter(std::size_t n);
    /// Keeps only frames 0 to `frames` - 1 (none at all for 0): a change touches the frames
    /// from `frames` on, which are simulated anew, here or elsewhere.
    void truncate(std::size_t frames);
    /// Takes frame n's state simulated elsewhere (a background run of the same shot) when it
    /// is next in line and there is room; false, and nothing kept, otherwise.
    bool adopt(std::size_t n, std::vector<std::uint8_t> state);
    /// The plug-in's state was changed behind the cache (a state loaded): the next frame not
    /// cached is simulated from the last cached one.
    void stateChanged() { live_.reset(); }

    bool rewinds() const { return simulation_.rewinds(); }
    const FrameClock& timeline() const { return timeline_; }
    /// Frames 0 to cachedFrames() - 1 are cached.
    std::size_t cachedFrames() const { return states_.size(); }
    /// The state kept for frame n, n below cachedFrames().
    const std::vector<std::uint8_t>& state(std::size_t n) const { return states_.at(n); }
    /// The bytes the cached states take, and a frame's on average (0 before the first): a
    /// state's size may vary with what the plug-in holds.
    std::size_t bytes() const { return bytes_; }
    std::size_t frameBytes() const { return states_.empty() ? 0 : bytes_ / states_.size(); }
    std::size_t budget() const { return budget_; }
    /// Whether a frame went uncached for want of room; later frames are then simulated
    /// again from the last cached one whenever the timeline jumps back past them.
    bool full() const { return full_; }
    /// One line for the user about a full cache, its budget named as `budgetShownAs`.
    std::string fullNote(const std::string& budgetShownAs) const;

private:
    double time(std::size_t n) const { return timeline_.times[n]; }
    /// Caches frame n's state just simulated, when it is next in line and there is room.
    void keep(std::size_t n);

    Simulation& simulation_;
    FrameClock timeline_;
    std::size_t budget_;
    std::vector<std::vector<std::uint8_t>> states_;
    std::size_t bytes_ = 0;
    bool full_ = false;
    /// The frame the plug-in's state is at (-1: just started, before frame 0); none after
    /// a control change made it stale.
    std::optional<long> live_ = -1;
    /// Whether that state is as its frame's simulation left it, with no redraw since.
    bool pristine_ = true;
};

/// A shot's frames as a timeline shows them: the timeline at `rate`, as far as the clock's
/// latest time; and for each of the clock's frames the timeline's frame nearest its time
/// (none before 0), none at all when frame n shows frame n (the clock is the timeline).
struct TimelineFrames {
    FrameClock timeline;
    std::vector<std::size_t> shown;

    /// The timeline's frame the clock's frame n shows.
    std::size_t at(std::size_t n) const { return shown.empty() ? n : shown[n]; }
};
TimelineFrames onTimeline(const FrameClock& clock, const FrameRate& rate);


}  // namespace spring::host
