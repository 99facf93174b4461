#pragma once
// The shot in a window as an animator's timeline: the plug-in's controls as sliders, a
// timeline that scrubs and plays at the shot's frame rate over a cache of the simulated
// frames, settings that save, load and turn into a render command, and an orbit camera.

#include <optional>
#include <string>

#include "host/shot/shot.h"

namespace spring::host {

struct ViewOptions : ShotOptions {
    /// When set: play the frames of the clock in the window, save it as PNG and quit.
    std::string screenshot;
    /// The view to open with (--camera, else the settings file's); the orbit's home otherwise.
    std::optional<LookAtCamera> camera;
    bool plots = false;  ///< the motion's plots under the timeline
    int onion = 0;       ///< ghosts each side of the frame shown
    int onionEvery = 4;  ///< frames between two ghosts
    bool trail = false;  ///< the centre's path over the shot
};

/// Opens the window and runs it until it is closed. Throws HostError.
void view(const ViewOptions& options);

}  // namespace spring::host
