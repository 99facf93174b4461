#pragma once
// The formats a render can write, as a table from a path's suffix to its writer. A new format
// is one file with its FrameSink and one row here.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/frames/frame_sink.h"

namespace spring::host {

struct OutputFormat {
    /// What a format's frames need and what it keeps, as flags.
    enum Property : unsigned {
        pixels = 1 << 0,     ///< its frames need the picture
        particles = 1 << 1,  ///< its frames need the plug-in's particles (its extension exports)
        mesh = 1 << 2,       ///< needs the ball's faces (getBallMesh) and the scenery, beside the particles
        evenSize = 1 << 3,   ///< the picture's width and height must be even
        alpha = 1 << 4,      ///< keeps a transparent render's alpha (the others get the picture opaque)
        stream = 1 << 5,     ///< written to standard output as it goes, named by its suffix alone:
                             ///< no temporary, no part in the commit
        grid = 1 << 6,       ///< a wedge can tile its cells into it: a video or a contact sheet
        video = 1 << 7,      ///< a video through the encoder
        provenanceBeside = 1 << 8,  ///< its layout has no room for its provenance, which goes in
                                    ///< PATH.json beside it (its first companion)
        drawing = 1 << 9,    ///< its frames need what the plug-in drew through the drawing library
        tiles = 1 << 10,     ///< shows the frames ShotDescription::sheetFrames picks
    };
    /// The frame rates a format can be written at; outside them the run is refused before any work.
    struct Rates {
        double min = 0.0;
        double max = std::numeric_limits<double>::infinity();
    };

    const char* name;    ///< "mp4", "trace", ...
    const char* suffix;  ///< what a path for it ends in; "/" for a directory
    const char* what;    ///< what it holds, in one line
    PendingOutput::Kind kind;
    std::unique_ptr<FrameSink> (*make)(std::unique_ptr<PendingOutput> output);
    unsigned properties = 0;  ///< Property flags
    Rates rates = {};
    /// The files written beside an output at `path`, claimed and named with it (an OBJ's
    /// ".mtl", a review page's folder), or null for none.
    std::vector<std::string> (*companions)(const std::string& path) = nullptr;
    /// Refuses, with a HostError naming `path`, frame times the format cannot hold; called
    /// before any work. Null: any finite times.
    void (*checkTimes)(const std::string& path, const std::vector<double>& times, double fps,
                       std::size_t startFrame) = nullptr;
    /// Reads a cache of this format back, its provenance and what it holds of every frame,
    /// for `springhost verify`; null for a format that keeps no particles. Throws HostError.
    CacheReading (*read)(const std::string& path) = nullptr;

    bool has(Property p) const { return (properties & p) != 0; }
};

/// Every format, in the order the help lists them.
const std::vector<OutputFormat>& outputFormats();
/// The format whose suffix `path` ends in (a stream's: that is the whole path), or null.
const OutputFormat* formatForPath(const std::string& path);
/// The format called `name`; it must exist.
const OutputFormat& formatNamed(const std::string& name);
/// ".mp4, .gif, ... or /", for messages.
std::string knownSuffixes();

}  // namespace spring::host
