#pragma once
// The viewer's shot kept whole: after any change of its controls, the whole shot from the
// first frame the change touches is simulated anew in the background (Rebake) and taken into
// the timeline's cache as it comes, so that any frame can be shown at once. The shot in the
// window only restores frames and draws them; it simulates nothing while the background runs.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/shot/frame_facts.h"
#include "host/shot/rebake.h"
#include "host/shot/shot.h"

namespace spring::host {

class LiveTimeline {
public:
    /// Over `shot`, started with keepInitialState and keeping its timeline; the plug-in must
    /// rewind. Starts simulating the whole shot.
    explicit LiveTimeline(Shot& shot);

    /// The shot's controls changed from `before` to what they are now: the frames from the
    /// first one whose values differ are simulated anew, or the whole shot from init when a
    /// control init reads differs. Returns the first frame simulated anew.
    std::size_t changed(const ControlTable& before);
    /// Takes in what the background has made since; once a refresh. Throws HostError when the
    /// background failed.
    void update();
    /// Waits until the background has simulated every frame (or `timeout` has passed), and
    /// takes them in; whether it had.
    bool finish(std::chrono::milliseconds timeout);

    /// The frame to show for the playhead at n: n once it is cached, else, while the shot is
    /// simulated anew behind it, the newest frame there is; nothing before frame 0 is in.
    std::optional<std::size_t> shown(std::size_t n) const;
    /// Whether frames are still being simulated; how many of the timeline's are in.
    bool baking() const;
    std::size_t baked() const;
    /// Frame n's facts, for each frame in.
    const std::vector<FrameFacts>& facts() const { return facts_; }
    /// The first frame of the latest change.
    std::size_t changedFrom() const { return from_; }

private:
    void restart(std::size_t first, bool fresh);

    Shot& shot_;
    FrameCache& cache_;
    Rebake rebake_;
    std::uint64_t run_ = 0;
    std::size_t from_ = 0;
    bool baking_ = false;
    std::vector<std::uint8_t> initial_;  ///< the plug-in's state before frame 0
    std::vector<FrameFacts> facts_;
};

/// The first of `frames` (host times) at which any control's value differs between the two
/// tables (frames.size() when none does), and whether a control read by init (`readByInit`)
/// differs at the first frame's time.
struct ControlChange {
    std::size_t first;
    bool initRead;
};
ControlChange firstDifference(const ControlTable& before, const ControlTable& after, const std::vector<double>& frames,
                              const std::vector<std::int32_t>& readByInit);

}  // namespace spring::host
