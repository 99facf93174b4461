#pragma once
// The host's commands, as the command line runs them. Each returns the exit status and
// throws HostError for a failure the user should read about.

#include <string>
#include <vector>

#include "host/camera.h"
#include "host/controls.h"
#include "host/option_parsing.h"
#include "host/outputs/frame_sink.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// What rendering and viewing share: which plug-in, when the frames are, the user's
/// settings and the picture's size.
struct ShotOptions {
    std::string plugin;
    FrameClock clock = FrameClock::uniform(300, 60.0);
    FrameRate rate;  ///< the clock's rate as given (a ratio's frames keep their one rounding)
    std::vector<Setting> settings;
    int width = 960, height = 540;
    std::string settingsFile;  ///< the settings file read, or empty
    std::size_t cacheBudget = FrameCache::defaultBudget;  ///< bytes the frame cache may hold
};

struct RenderOptions : ShotOptions {
    /// Each ends in .mp4, .gif (video), .png (contact sheet) or / (PNG sequence).
    std::vector<std::string> outputs = {"out/shot.mp4", "out/shot.png"};
    std::string trace;  ///< CSV path, or empty
    std::string pc2;    ///< PC2 path, or empty
    /// The frames on the viewer's timeline, each simulated once and kept, instead of the
    /// times passed to the plug-in as given.
    bool cachedClock = false;
    LookAtCamera camera = OrbitCamera().view();  ///< the viewer's starting view unless --camera
    int samples = 0;            ///< multisampling: samples a pixel; 0 or 1 draws without
    bool transparent = false;   ///< PNGs keep the background transparent
    std::size_t startFrame = 0; ///< the number of the first frame in names and caches
    std::string sequence = "png";  ///< what a directory output holds: "png" or "obj" files
    VideoQuality quality = VideoQuality::normal;  ///< of an MP4
};

struct ViewOptions : ShotOptions {
    /// When set: play the frames of the clock in the window, save it as PNG and quit.
    std::string screenshot;
};

/// A wedge: a render of the shot for every combination of the varied values, side by side.
struct WedgeOptions : ShotOptions {
    /// The render options as given; every cell's render gets them as they are.
    std::vector<std::string> renderArguments;
    std::vector<std::string> varies;  ///< LABEL=V1,V2,... or LABEL=FROM:TO:COUNT
    /// The grid's (.mp4, .gif, .png); any other output is every cell's own, kept under cellOut.
    std::vector<std::string> outputs = {"out/wedge.mp4", "out/wedge.png"};
    std::string trace, pc2;  ///< every cell's own, kept under cellOut
    std::string manifest;    ///< CSV path, or empty
    std::string cellOut;     ///< keeps every cell's outputs in a folder of its own there
    std::string assemble;    ///< tiles the cells already rendered in this folder instead
    unsigned jobs = 0;       ///< cells at once; 0: all of them up to a few dozen, else one a core
    bool force = false;      ///< allows more than a sane number of cells
    bool printCommands = false;
    std::string farm;                      ///< "slurm": the cells as the farm's array job, scripts in cellOut
    bool submit = false;                   ///< submits the farm's scripts, not only writes them
    std::vector<std::string> farmOptions;  ///< sbatch options for both of the farm's scripts
    std::string status;                    ///< reports how far the cells planned in this folder are instead
    std::string listedAs;                  ///< with assemble: the cells' folder as the manifest names it
    VideoQuality quality = VideoQuality::normal;  ///< the cells' --quality, the grid's too
};

int runRender(const RenderOptions& options);
int runView(const ViewOptions& options);
int runWedge(const WedgeOptions& options);
/// Prints the control table as the plug-in registers it; `json`: as one JSON object.
int runControls(const std::string& plugin, bool json = false);

}  // namespace spring::host
