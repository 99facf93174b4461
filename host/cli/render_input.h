#pragma once
// What the user gave for a render, as typed, and the RenderDef it makes: every output's
// format found by its path's ending and checked against the picture and the clock before any
// work, the camera, the look and what the pictures carry.

#include <cstddef>
#include <string>
#include <vector>

#include "host/cli/shot_input.h"
#include "host/render/render_def.h"

namespace spring::host {

struct RenderInput {
    ShotInput shot;
    /// Each ends in a format's suffix; none given (nor trace, nor pc2): the default picture.
    std::vector<std::string> outputs;
    std::string trace, pc2, events;  ///< empty: not asked for
    std::string camera;      ///< [fit|follow] eye=X,Y,Z target=X,Y,Z fov=DEG; empty: the file's or the default
    int samples = 0;
    bool transparent = false;
    ShownInput shown;  ///< --look, --onion, --onion-every, --trail
    std::string layer = "all";
    bool burnIn = false;
    std::string notes;  ///< notes.json: notes pinned to frames; empty: none
    std::string sheet;  ///< COLSxROWS; empty: 4x3
    std::string sheetFrames = "even";  ///< even, events or a list of frames
    long long startFrame = 0;  ///< checked by the builder: 0 to maxFrames
    std::string sequence = "png";  ///< what a directory output holds: png or obj
    std::string clock = "raw";     ///< raw or cached
    std::string quality = "normal";
    std::string range;  ///< FIRST-LAST; empty: the settings file's, else every frame
    std::string frameRing;  ///< internal: where the stream's frames go, for a wedge; empty: down standard output
};

/// The outputs a render writes when none is asked for.
const std::vector<std::string>& defaultRenderOutputs();

/// The render `input` asks for. Throws UsageError for what the outputs cannot give (a
/// suffix no format has, an odd size for an MP4, a rate a format cannot hold, two streams, a
/// frame ring without a stream),
/// or HostError for a settings file.
RenderDef renderDef(const RenderInput& input);
/// The same without its outputs: what a wedge's cells share.
RenderDef cellRenderDef(const RenderInput& input);

/// A render's messages, naming the command line's options.
RenderNames renderNames();
/// The look's messages, naming the command line's options.
LookOptions::Names lookNames();

}  // namespace spring::host
