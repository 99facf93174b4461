#pragma once
// The viewer's panels drawn with Dear ImGui: the controls as sliders, and the timeline's strip
// of cached frames.

#include <cstddef>

#include <vector>

#include "host/session/controls.h"
#include "host/shot/frame_facts.h"
#include "host/timeline/frame_cache.h"

namespace spring::host {

/// Where a key set in the panel goes: the frame shown, its time, and how it goes on.
struct KeyContext {
    std::size_t frame = 0;
    double time = 0.0;
    Interpolation interpolation = Interpolation::step;
};

/// The slider's ends: the control's range, widened to take in its default where that lies
/// outside ("back interval": 0.5 below 1 to 10).
double sliderMin(const Control& control);
double sliderMax(const Control& control);
/// Where a dragged slider lands: the nearest step of the control's grid (the step as the
/// decimal it was typed as: 0.85, not 0.8500000000000001) or its default, whichever is
/// nearer, so that a default off the grid can be dragged back to.
double snapToStep(const Control& control, double dragged);

/// The control panel: one slider per control (a checkbox for a 0/1 toggle), each with a
/// button back to its registered default, one that keys its value at the frame shown and one
/// that deletes the key there. A dragged value lands on the control's step or its default; a
/// typed one (ctrl-click) is taken as typed. Nothing is clamped to the range. A keyed control
/// moved keys its new value at the frame shown; any other holds it for the whole shot. With
/// `parameters`, the host's parameters follow the controls, the same way (a directed shot).
/// Returns whether a value or a key changed.
bool controlPanel(ControlTable& controls, float width, const KeyContext& keying, bool parameters = false);

/// The strip under the timeline: the cached frames in colour, the keys as ticks above it, the
/// frame shown as a line.
void cacheStrip(const FrameCache& cache, std::size_t shown, const ControlTable& controls);

/// Under the strip, on its frame axis with its playhead: the centre's height, its speed, the
/// ball's energy of motion and its largest stretch, from the frames simulated so far, and
/// marks where the wall or the floor is touched.
void motionPlots(const std::vector<FrameFacts>& facts, std::size_t frames, std::size_t shown);

}  // namespace spring::host
