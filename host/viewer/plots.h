#pragma once
// The motion's plots under the timeline, on its frame axis: the centre's height and speed, the
// energy of motion, the squash and the stretch of the surface, and where the ball touches the
// wall or the floor; each labelled to the left of its curve with its unit, its value at the
// frame shown and its range.

#include <cstddef>
#include <optional>
#include <vector>

#include "host/shot/frame_facts.h"
#include "host/viewer/timeline_view.h"

namespace spring::host {

/// How a plot's values are drawn: from low (the bottom) to high (the top); flat, at the
/// middle, when they are one value but for rounding.
struct PlotRange {
    double low = 0.0, high = 0.0;
    bool flat = true;
};
/// The range of the finite `values`; none finite: flat at 0.
PlotRange plotRange(const std::vector<double>& values);
/// The width of the widest of the plots' labels, for the column they share with the
/// timeline's rows.
float plotLabelWidth();

/// The plots of `facts` (frames 0 on, as far as they are known) on `axis`, their labels in the
/// `labelWidth` to its left. Returns the frame a click or a drag on one of them asks for.
std::optional<std::size_t> motionPlots(const std::vector<FrameFacts>& facts, const FrameAxis& axis, std::size_t frames,
                                       std::size_t shown, float labelWidth);

}  // namespace spring::host
