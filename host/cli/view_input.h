#pragma once
// What the user gave for a view, as typed, and the ViewDef it makes: the shot on its cached
// timeline, the camera to open with, the motion's plots, ghosts and look, and the command
// line's words for what the window copies.

#include <string>

#include "host/cli/shot_input.h"
#include "host/viewer/view_def.h"

namespace spring::host {

struct ViewInput {
    ShotInput shot;  ///< its size is the window's
    std::string screenshot;  ///< FILE.png, or empty
    std::string camera;      ///< eye=X,Y,Z target=X,Y,Z fov=DEG; empty: the file's, else the orbit's home
    bool plots = false;
    ShownInput shown;
    std::string range;  ///< FIRST-LAST; empty: the settings file's, else the whole shot
};

/// Throws UsageError, or HostError for a settings file.
ViewDef viewDef(const ViewInput& input);

}  // namespace spring::host
