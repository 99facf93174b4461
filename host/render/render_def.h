#pragma once
// A render as it is asked for, whole: the shot, its outputs each with its format, the camera,
// the look and what the pictures carry. The command line and Python fill one; render() takes it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "host/outputs/contact_sheet.h"
#include "host/looks/look_options.h"
#include "host/looks/onion_skin.h"
#include "host/frames/frame_sink.h"
#include "host/outputs/frame_ring.h"
#include "host/outputs/output_formats.h"
#include "host/shot/shot_def.h"

namespace spring::host {

/// One output asked for.
struct OutputRequest {
    std::string path;  ///< as given; the stream's suffix ("-") for standard output
    const OutputFormat* format = nullptr;
    std::string shownAs;  ///< how messages name it: the option that asked for it, and its path
};

/// How a render's messages name what was asked, as the asker gave it.
struct RenderNames {
    std::string cachedClock = "the cached clock";
    std::string ghosts = "the ghosts and the trail";
    std::string antialias = "multisampling";
    std::string times = "the times";
    /// What to ask for instead of frames far apart on the raw clock.
    std::string insteadOfLongSteps = "the cached clock simulates the shot frame by frame and shows it at those times";
    /// How a fitted camera is given back to the user, to render it again: its argument's quoted form follows.
    std::string fittedCamera = "the fitted camera";
    std::string cameraArgument = "the camera";
    /// How a sheet of the shot's events is asked for.
    std::string sheetEvents = "a sheet of the shot's events";
    /// How a stream of frames to standard output is asked for, for a file that cannot be one.
    std::string stream = "an output named '-' streams the frames to standard output";
    /// What sizes the pictures and a contact sheet's tiles, for the advice when they need more
    /// memory than there is.
    std::string size = "the picture's size";
    std::string sheet = "the sheet's tiles";
};

struct RenderDef {
    ShotDef shot;
    /// Each checked against what its format takes; in the order given, the caches last.
    std::vector<OutputRequest> outputs;
    LookAtCamera camera = OrbitCamera().view();  ///< the viewer's starting view unless given
    int samples = 0;               ///< multisampling: samples a pixel; 0 or 1 draws without
    bool transparent = false;      ///< PNGs keep the background transparent
    std::size_t startFrame = 0;    ///< the number of the shot's frame 0 in names and caches
    /// The frames of the shot's clock drawn into the outputs, each numbered as the shot's
    /// (from startFrame); those before are simulated unseen. None: every frame.
    std::optional<FrameRange> range;
    VideoQuality quality = VideoQuality::normal;  ///< of an MP4
    /// Ghosts of the ball and the centre's path drawn into the pictures (its faces are the
    /// plug-in's, found by the render).
    OnionSkin onion;
    /// The host's look on top of the plug-in's drawing: the ball as jelly, a layer, a
    /// burn-in, a camera that frames the ball; by default the plug-in's picture as it is.
    LookOptions look;
    int sheetColumns = 4, sheetRows = 3;  ///< a contact sheet's tiles
    SheetFrames sheetFrames;              ///< which frames a contact sheet shows
    /// Where the stream's frames go instead of down standard output: a wedge's grids, which
    /// its cells draw into.
    std::optional<FrameRing> ring;
    RenderNames names;

    /// The frames written: the range's, else the clock's.
    FrameRange written() const { return range ? *range : FrameRange{0, shot.clock.frames() - 1}; }
    /// Their host times.
    std::vector<double> writtenTimes() const {
        const FrameRange r = written();
        const auto& times = shot.clock.times;
        return {times.begin() + static_cast<long>(r.first), times.begin() + static_cast<long>(r.last) + 1};
    }
};

}  // namespace spring::host
