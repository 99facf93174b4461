#pragma once
// A render: the shot drawn headless, frame by frame on its clock, into videos, contact
// sheets, sequences and point caches, every output committed together once complete.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "host/looks/look_options.h"
#include "host/outputs/frame_sink.h"
#include "host/shot/onion_skin.h"
#include "host/shot/shot.h"

namespace spring::host {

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
    /// Ghosts of the ball and the centre's path drawn into the pictures (its faces are the
    /// plug-in's, found by the render).
    OnionSkin onion;
    /// The host's look on top of the plug-in's drawing: the ball as jelly, a layer, a
    /// burn-in, a camera that frames the ball; by default the plug-in's picture as it is.
    LookOptions look;
    int sheetColumns = 4, sheetRows = 3;  ///< a contact sheet's tiles
};

/// How a render tells its caller how it goes: as the command line shows it, unless a front
/// end of its own (the Python module) reports it its own way.
struct RenderReport {
    bool print = true;  ///< warnings, the progress bar and the summary line on standard error
    /// Called once the plug-in has started, before the first frame: the shot as loaded.
    std::function<void(const Shot& shot)> started;
    /// Called after each frame with the frames done so far. What it throws stops the render,
    /// with nothing left under the names asked for.
    std::function<void(std::size_t done)> frameDone;
    /// Called after each frame with its index and its particles, which the render then reads
    /// whether or not an output needs them (verify compares them with a cache). What it
    /// throws stops the render as frameDone's does.
    std::function<void(std::size_t frame, const ParticleSnapshot& particles)> particles;
};

/// What made the shot `options` renders, as its caches record it (without the digests, each
/// cache's own). `modelName` and `build` are the plug-in's.
Provenance provenanceOf(const RenderOptions& options, const std::string& modelName, const std::string& build);

/// Renders the shot into every output `options` asks for and, as `report` says, prints the
/// summary line. Returns the outputs written, as named ("-" for standard output).
/// Throws HostError (UsageError for outputs the options cannot give), with nothing left
/// under the names asked for.
std::vector<std::string> render(const RenderOptions& options, const RenderReport& report = {});

}  // namespace spring::host
