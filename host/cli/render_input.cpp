/*
 * Builds a RenderDef from a render's options as typed. cellRenderDef settles the shot first, since
 * the range, the notes and the sheet's frames are measured against its clock, and then the
 * picture; renderDef adds the outputs, checks them against that result and last looks at the frame
 * ring. What cannot be done is refused by an exception, before a def is returned.
 */
#include "host/cli/render_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "host/base/number_format.h"
#include "host/cli/option_values.h"
#include "host/review/notes.h"

namespace spring::host {

namespace {

/// 1000000 rather than 1e+06.
std::string plain(double value) {
    // A double in its shortest fixed form stays under 330 characters, so the buffer holds any
    // value and the error code needs no look.
    char text[400];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
}

// The default pair stands in only when none of the four kinds of output is given: --trace alone
// makes one request and no picture. The --out paths come first, in the order typed, and each
// request carries the name its messages use.
std::vector<OutputRequest> requestsOf(const RenderInput& in) {
    std::vector<OutputRequest> requests;
    const std::vector<std::string>& outputs =
        in.outputs.empty() && in.trace.empty() && in.pc2.empty() && in.events.empty() ? defaultRenderOutputs()
                                                                                       : in.outputs;
    for (const std::string& path : outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format)
            throw UsageError("--out '" + path + "': expected a path ending in " + knownSuffixes() +
                             ", or - for standard output");
        // The path's ending cannot tell the two kinds of sequence apart, so --sequence decides
        // between them here.
        if (format->kind == PendingOutput::Kind::directory && sequenceOption(in.sequence) == "obj")
            format = &formatNamed("obj sequence");
        requests.push_back({path, format, "--out '" + path + "'"});
    }
    if (!in.trace.empty()) requests.push_back({in.trace, &formatNamed("trace"), "--trace"});
    if (!in.pc2.empty()) requests.push_back({in.pc2, &formatNamed("pc2"), "--pc2"});
    if (!in.events.empty()) requests.push_back({in.events, &formatNamed("events"), "--events"});
    return requests;
}

/// Refuses, before any work, what a format cannot take.
void check(const RenderDef& def) {
    const ShotDef& shot = def.shot;
    if (shot.clock.frames() == 0) throw UsageError("nothing to render: no frames");
    for (std::size_t k = 0; k < def.outputs.size(); ++k) {
        const OutputRequest& r = def.outputs[k];
        const OutputFormat& format = *r.format;
        // One odd side is enough: 1281x720 is refused.
        if (format.has(OutputFormat::evenSize) && (shot.width % 2 || shot.height % 2))
            throw UsageError(r.shownAs + ": an MP4 needs an even width and height, not " + std::to_string(shot.width) +
                             "x" + std::to_string(shot.height));
        const double fps = shot.clock.fps;
        // Both limits are themselves allowed.
        if (fps < format.rates.min || fps > format.rates.max)
            throw UsageError(r.shownAs + ": takes " + plain(format.rates.min) + " to " + plain(format.rates.max) +
                             " frames a second, not " + shortest(fps));
        // Only some formats have this check. The last argument is the number of the first frame
        // written: with --start-frame 1000 and frames written from 48, it is 1048.
        if (format.checkTimes) format.checkTimes(r.path, def.writtenTimes(), fps, def.startFrame + def.written().first);
        // Each stream is compared with the outputs before it, so a single one passes and the
        // second is refused; two would mix their bytes in one standard output.
        if (format.has(OutputFormat::stream))
            for (std::size_t j = 0; j < k; ++j)
                if (def.outputs[j].format->has(OutputFormat::stream)) throw UsageError("'-' is given as two outputs");
    }
}

/// A whole number as an option takes it: `low` to `high`.
template <typename T>
T within(const char* option, T value, T low, T high) {
    // Both ends are allowed. The three numbers share one type, hence the 0LL and the cast where
    // --start-frame is checked. The value comes back unchanged, so a call may also serve for its
    // refusal alone.
    if (value < low || value > high)
        throw UsageError(std::string(option) + " '" + std::to_string(value) + "': expected " + std::to_string(low) +
                         " to " + std::to_string(high));
    return value;
}

}  // namespace

// Static, because requestsOf and other callers hold a reference to it.
const std::vector<std::string>& defaultRenderOutputs() {
    static const std::vector<std::string> outputs = {"out/shot.mp4", "out/shot.png"};
    return outputs;
}

// Nothing ties these strings to the options' declarations: an option renamed there has to be
// renamed here too, and in lookNames.
RenderNames renderNames() {
    RenderNames names;
    names.cachedClock = "--clock cached";
    names.ghosts = "--onion and --trail";
    names.antialias = "--antialias";
    names.times = "--times";
    names.insteadOfLongSteps = "--clock cached simulates the shot frame by frame at --fps and shows it at those times";
    names.fittedCamera = "--camera fit";
    names.cameraArgument = "--camera";
    names.stream = "--out - streams the frames to standard output";
    names.size = "--size";
    names.sheet = "--sheet";
    names.sheetEvents = "--sheet-frames events";
    return names;
}

LookOptions::Names lookNames() {
    LookOptions::Names names;
    names.jelly = "--look jelly";
    names.burnIn = "--burn-in";
    names.fit = "--camera fit";
    names.follow = "--camera follow";
    return names;
}

RenderDef renderDef(const RenderInput& in) {
    // Comes first, since check reads the shot's size and clock, the range and the start frame.
    RenderDef def = cellRenderDef(in);
    def.outputs = requestsOf(in);
    check(def);
    if (!in.frameRing.empty()) {
        def.ring = frameRingOption(in.frameRing);
        // Asked of the formats found for the paths, so it has to follow requestsOf.
        const bool streamed = std::any_of(def.outputs.begin(), def.outputs.end(),
                                          [](const OutputRequest& r) { return r.format->has(OutputFormat::stream); });
        if (!streamed) throw UsageError("--frame-ring: takes the frames of --out -, which is not given");
    }
    return def;
}

RenderDef cellRenderDef(const RenderInput& in) {
    RenderDef def;
    ShotSettings file;
    // `file` receives what the settings file holds; the camera, the range and the look below fall
    // back on it.
    def.shot = shotDef(in.shot, &file);
    def.shot.mode = clockOption(in.clock);
    // Called for its refusal alone: a misspelt --sequence is reported even when no output is a
    // directory. requestsOf reads the value again.
    sequenceOption(in.sequence);
    // The file's camera gives way to --camera's, whose parts left out keep the default's.
    if (!in.camera.empty())
        std::tie(def.look.camera, def.camera) = cameraMoveOption(in.camera, def.camera);
    else if (file.camera)
        def.camera = *file.camera;
    def.samples = within("--antialias", in.samples, 0, 64);
    def.transparent = in.transparent;
    // Checked while still signed: -1 is refused here, where the cast alone would make it a huge
    // number.
    def.startFrame =
        static_cast<std::size_t>(within("--start-frame", in.startFrame, 0LL, static_cast<long long>(maxFrames)));
    def.range = rangeOf(in.range, file.range, in.shot, def.shot);
    def.quality = qualityOption(in.quality);
    // The file's look, ghosts and trail give way to the options given; the file's own were
    // checked as it was read, the typed ones are here.
    within("--onion", in.shown.onion, 0, mostGhosts);
    // Starts at 1, while --onion takes 0 for no ghosts.
    within("--onion-every", in.shown.onionEvery, 1, mostFramesBetweenGhosts);
    const ShownAs shown = shownAs(in.shown, file);
    def.onion.ghosts = shown.ghosts;
    def.onion.every = shown.every;
    def.onion.trail = shown.trail;
    def.look.look = shown.look;
    def.look.layer = layerOption(in.layer);
    def.look.burnIn = in.burnIn;
    def.look.names = lookNames();
    // Rounded to whole frames, a note stays 24 frames at 23.976 a second; at 0.4 a second the
    // rounding gives 0, which the max lifts to 1 frame.
    if (!in.notes.empty()) {
        def.look.notes = readNotes(in.notes, "--notes");
        // A note holds for a second of the shot: its frame alone would flash by in a video.
        def.look.noteFrames = std::max(1L, std::lround(def.shot.clock.fps));
    }
    // Without --sheet the def keeps the columns and rows it was made with.
    if (!in.sheet.empty()) std::tie(def.sheetColumns, def.sheetRows) = sheetOption(in.sheet);
    def.sheetFrames = sheetFramesOption(in.sheetFrames);
    const std::size_t frames = def.shot.clock.frames();
    // Looks at the last number alone, which speaks for the whole list as long as the list ascends.
    // In a shot of 120 frames, 119 passes and 120 is refused.
    if (!def.sheetFrames.list.empty() && def.sheetFrames.list.back() >= frames)
        throw UsageError("--sheet-frames '" + in.sheetFrames + "': frame " + std::to_string(def.sheetFrames.list.back()) +
                         " lies after the shot's end; its frames are 0 to " + std::to_string(frames - 1));
    // Here each number is compared, as one may also lie before the range: with 48 to 95 written,
    // frame 12 is refused. An empty list has nothing to check.
    if (def.range)
        for (std::size_t f : def.sheetFrames.list)
            if (f < def.range->first || f > def.range->last)
                throw UsageError("--sheet-frames '" + in.sheetFrames + "': frame " + std::to_string(f) +
                                 " lies outside the range written, frames " + frameRangeText(*def.range));
    def.names = renderNames();
    return def;
}

}  // namespace spring::host
