#pragma once
// The host's commands, as the command line runs them. Each returns the exit status and
// throws HostError for a failure the user should read about.

#include <string>
#include <vector>

#include "host/controls.h"
#include "host/frame_clock.h"
#include "host/outputs/frame_sink.h"

namespace spring::host {

/// What rendering and viewing share: which plug-in, when the frames are, the user's
/// settings and the picture's size.
struct ShotOptions {
    std::string plugin;
    FrameClock clock = FrameClock::uniform(300, 60.0);
    std::vector<Setting> settings;
    int width = 960, height = 540;
};

struct RenderOptions : ShotOptions {
    /// Each ends in .mp4, .gif (video), .png (contact sheet) or / (PNG sequence).
    std::vector<std::string> outputs = {"out/shot.mp4", "out/shot.png"};
    std::string trace;  ///< CSV path, or empty
    std::string pc2;    ///< PC2 path, or empty
    VideoQuality quality = VideoQuality::normal;  ///< of an MP4
};

struct ViewOptions : ShotOptions {
    /// When set: play the frames of the clock in the window, save it as PNG and quit.
    std::string screenshot;
};

int runRender(const RenderOptions& options);
int runView(const ViewOptions& options);
/// Prints the control table as the plug-in registers it.
int runControls(const std::string& plugin);

}  // namespace spring::host
