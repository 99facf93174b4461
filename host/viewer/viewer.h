#pragma once
// The shot in a window as an animator's timeline: the plug-in's controls as sliders, a
// timeline that scrubs and plays at the shot's frame rate over a cache of the simulated
// frames, settings that save, load and turn into a render command, and an orbit camera.

#include "host/viewer/view_def.h"

namespace spring::host {

/// Opens the window and runs it until it is closed. Throws HostError.
void view(const ViewDef& def);

}  // namespace spring::host
