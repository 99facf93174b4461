#pragma once
// A view as it is asked for, whole: the shot on its cached timeline, the camera it opens with,
// the motion's plots and ghosts, the look, and how the window writes the command line that
// renders what it shows (the command line's own words, handed to it).

#include <functional>
#include <optional>
#include <string>

#include "host/gl/camera.h"
#include "host/looks/look_options.h"
#include "host/looks/onion_skin.h"
#include "host/shot/shot_def.h"
#include "host/values/settings_file.h"

namespace spring::host {

/// What the window shows, as a command line renders it.
struct ShownShot {
    /// The controls in force, the rate, the length, the size once set, the camera once moved,
    /// the look, the ghosts, the trail and the range once narrowed.
    ShotSettings settings;
    std::string plugin;  ///< the plug-in as it was named; empty for the default one
};

struct ViewDef {
    ShotDef shot;  ///< on its cached timeline
    /// When set: play the frames of the clock in the window, save it as PNG and quit.
    std::string screenshot;
    /// The view to open with; the orbit's home otherwise.
    std::optional<LookAtCamera> camera;
    bool plots = false;       ///< the motion's plots under the timeline
    OnionSkin onion;          ///< ghosts each side of the frame shown, the centre's path
    Look look = Look::plain;  ///< how the ball is drawn at first; the panel switches it
    /// The frames played, from in to out, at first; the whole shot when none.
    std::optional<FrameRange> range;
    /// Whether the picture's size was set (given, or a settings file's): only then does the
    /// render command carry it.
    bool sizeSet = false;
    LookOptions::Names lookNames;  ///< how the look's messages name it
    /// The plug-in as the user named it, for the render command; empty for the default one.
    std::string pluginAsNamed;
    /// The command line that renders what the window shows ("Copy render command"), and the
    /// camera as a render takes it ("Copy camera").
    std::function<std::string(const ShownShot&)> renderCommand;
    std::function<std::string(const LookAtCamera&)> cameraOption;
    /// For the tests alone: a file the window writes as it closes, saying where its picture
    /// lay and, once every frame is simulated, each cached frame's state. Empty: none.
    std::string report;
};

}  // namespace spring::host
