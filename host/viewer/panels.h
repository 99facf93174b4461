#pragma once
// The viewer's control panel drawn with Dear ImGui: the controls as sliders, each with its
// buttons to key it and to reset it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/session/controls.h"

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

/// The control panel's rows, inside the window the caller opened: one slider per control (a
/// checkbox for a 0/1 toggle), its value to the right of it and its label after, each with a
/// button back to its registered default, one that keys its value at the frame shown and one
/// that deletes the key there. A dragged value lands on the control's step or its default; a
/// typed one (ctrl-click) is taken as typed. Nothing is clamped to the range. A keyed control
/// moved keys its new value at the frame shown; any other holds it for the whole shot. A
/// label clicked (or a slider moved) picks its control, into `picked`. With `parameters`,
/// the host's parameters follow the controls, the same way (a directed shot). Returns whether
/// a value or a key changed.
bool controlPanel(ControlTable& controls, const KeyContext& keying, std::optional<std::int32_t>& picked,
                  bool parameters = false);

/// Keys every control (and host parameter) whose value at the frame `keying` names differs
/// from its default, at that frame, with that value. Returns whether any was keyed.
bool keyWhatDiffers(ControlTable& controls, const KeyContext& keying);

}  // namespace spring::host
