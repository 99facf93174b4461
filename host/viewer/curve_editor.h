#pragma once
// The curve of the control picked, under the timeline on its frame axis: its value over the
// shot as its keys give it (the very function the shot serves values by, at every pixel's
// time), its keys as points dragged in frame and in value, a key added by a double-click and
// its interpolation set from a menu (right-click on a point).

#include <cstddef>
#include <optional>
#include <vector>

#include "host/session/controls.h"
#include "host/viewer/timeline_view.h"

namespace spring::host {

/// A key being dragged on the curve: the table as it stood when the drag began, the key, and
/// the values the curve's height showed then, kept while it lasts so that the curve does not
/// rescale under the mouse.
struct CurveDrag {
    bool active = false;
    std::int32_t control = 0;
    Key key;
    ControlTable start;
    double low = 0.0, high = 1.0;
    std::size_t at = 0;  ///< where it was last moved to: its frame, and its value
    double value = 0.0;
};

/// The editor `height` high for `view.control` (or a line that says how to pick one), its
/// label and values in the `labelWidth` left of `axis`; new keys go in as `interpolation`.
/// Returns whether the table changed; a click beside the points asks for a frame in `scrub`.
bool curveEditor(ControlTable& controls, const FrameAxis& axis, TimelineView& view, const std::vector<double>& times,
                 Interpolation interpolation, CurveDrag& drag, float height, std::optional<std::size_t>& scrub);

}  // namespace spring::host
