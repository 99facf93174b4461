#pragma once
// The viewer's panels drawn with Dear ImGui: the controls as sliders, and the timeline's strip
// of cached frames.

#include <cstddef>

#include "host/session/controls.h"
#include "host/timeline/frame_cache.h"

namespace spring::host {

/// The control panel: one slider per control (a checkbox for a 0/1 toggle), each with a
/// button back to its registered default. A dragged value lands on the control's step or
/// its default; a typed one (ctrl-click) is taken as typed. Nothing is clamped to the
/// range. Returns whether a value changed.
bool controlPanel(ControlTable& controls, float width);

/// The strip under the timeline: the cached frames in colour, the frame shown as a tick.
void cacheStrip(const FrameCache& cache, std::size_t shown);

}  // namespace spring::host
