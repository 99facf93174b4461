#pragma once
// The timeline under the picture, drawn with Dear ImGui: a ruler of frame numbers over the
// strip of cached frames, the range played (in and out), a row of ticks for each keyed
// control, all on one frame axis that zooms and pans, with the playhead across them. A click
// or a drag on any of them scrubs; a tick dragged moves its key (Alt+drag copies it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/session/controls.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// The frames seen across a width of pixels: frame n spans [n, n + 1) of [begin, end).
struct FrameAxis {
    float left = 0.0f, width = 1.0f;
    double begin = 0.0, end = 1.0;
    /// The x of frame n's middle.
    float xOf(double n) const { return left + static_cast<float>(width * (n + 0.5 - begin) / (end - begin)); }
    /// The frame under x, within 0 to frames - 1.
    std::size_t frameAt(float x, std::size_t frames) const;
    float pixelsPerFrame() const { return static_cast<float>(width / (end - begin)); }
};

/// What the timeline shows and what is picked on it.
struct TimelineView {
    double begin = 0.0, end = 1.0;  ///< the frames seen
    FrameRange range;               ///< in and out: the frames played
    std::optional<std::int32_t> control;  ///< the control picked (a row, a slider, a curve)
    std::optional<double> key;            ///< the time of its key picked

    /// The whole of a shot of `frames` frames seen.
    void seeAll(std::size_t frames) { begin = 0.0, end = static_cast<double>(frames); }
    /// The wheel's `steps` about frame `at` (in), or back (out), within the shot.
    void zoom(double steps, double at, std::size_t frames);
    /// The frames seen moved by `frames` (of `shotFrames`), kept within the shot.
    void pan(double frames, std::size_t shotFrames);
    /// Seen moved so that frame n is in view, if it is not.
    void keepInView(std::size_t n, std::size_t frames);
};

/// The frame a key at host time t lies on: the first of `times` at or after it.
std::size_t frameOfKey(const std::vector<double>& times, double t);
/// The keys of every control on frames, nearest before and after frame n (none when there is none).
std::optional<std::size_t> previousKeyFrame(const ControlTable& controls, const std::vector<double>& times, std::size_t n);
std::optional<std::size_t> nextKeyFrame(const ControlTable& controls, const std::vector<double>& times, std::size_t n);
/// The controls (then the host's parameters) that have keys at times, in the table's order:
/// one row each.
std::vector<const Control*> keyedControls(const ControlTable& controls);

/// A key being dragged along its row: the table as it stood when the drag began, the key,
/// and whether it is a copy (Alt held), its original left in place.
struct KeyDrag {
    bool active = false;
    std::int32_t control = 0;
    Key key;
    bool copy = false;
    ControlTable start;
    std::size_t at = 0;  ///< the frame it was last moved to
};

/// The ruler over the strip of cached frames and the range between in and out, on `axis`,
/// "frame" in the labels' column to its left. Returns the frame a click or a drag on it asks
/// for.
std::optional<std::size_t> rulerAndStrip(const FrameAxis& axis, const TimelineView& view, const FrameCache& cache);

/// A row of ticks for each keyed control, its label to the left; a tick's tooltip says its
/// label, frame, value and interpolation. A tick pressed picks its control and key and drags
/// it to another frame; elsewhere a row scrubs. Returns whether a key moved (the table is
/// then changed), and the frame a click on a row asks for in `scrub`.
bool keyRows(ControlTable& controls, const FrameAxis& axis, TimelineView& view, const std::vector<double>& times,
             KeyDrag& drag, std::optional<std::size_t>& scrub);

/// The playhead over the whole timeline, from `top` to `bottom`: its frame's number in a tab
/// at the top, over the ruler, and a line down.
void playhead(const FrameAxis& axis, std::size_t shown, float top, float bottom);

}  // namespace spring::host
