#pragma once
// A render: the shot drawn headless, frame by frame on its clock, into videos, contact
// sheets, sequences and point caches, every output committed together once complete.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/render/render_def.h"
#include "host/shot/shot.h"

namespace spring::host {

/// How a render tells its caller how it goes: as the command line shows it, unless a front
/// end of its own (the Python module) reports it its own way.
struct RenderReport {
    bool print = true;  ///< warnings, notes, the progress bar and the summary line on standard error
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

/// What made the shot `def` renders, as its caches record it (without the digests, each
/// frame's). `modelName` and `build` are the plug-in's.
Provenance provenanceOf(const RenderDef& def, const std::string& modelName, const std::string& build);

/// Renders the shot into every output `def` asks for (each checked already against what its
/// format takes) and, as `report` says, prints the summary line. Returns the outputs
/// written, as named ("-" for standard output). Throws HostError (InputError for settings
/// that name no control), with nothing left under the names asked for.
std::vector<std::string> render(const RenderDef& def, const RenderReport& report = {});

}  // namespace spring::host
