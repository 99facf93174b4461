/*
 * Holds the one table that ties an output's name and suffix to its writer, its abilities, its
 * companion files, its check and its reader. A path or a format name is looked up by walking the
 * table from the top, and the list of suffixes for messages comes from the same rows, so a format
 * added there is found by all the lookups.
 */
#include "host/outputs/output_formats.h"

#include <algorithm>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/gltf_file.h"
#include "host/outputs/obj_file.h"
#include "host/outputs/obj_sequence.h"
#include "host/outputs/pc2_writer.h"
#include "host/outputs/png_sequence.h"
#include "host/outputs/raw_stream.h"
#include "host/outputs/review_page.h"
#include "host/outputs/shot_events.h"
#include "host/outputs/trace_writer.h"
#include "host/outputs/usd_file.h"
#include "host/video/video_encoder.h"

namespace spring::host {

namespace {

using Kind = PendingOutput::Kind;

// The size test must come first: for a text shorter than the tail the unsigned subtraction would
// wrap. Case counts, so "shot.OBJ" does not match ".obj".
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// "shot.obj" -> "shot.mtl".
std::vector<std::string> materials(const std::string& path) { return {path.substr(0, path.size() - 4) + ".mtl"}; }
/// "shot.pc2" -> "shot.pc2.json".
std::vector<std::string> provenanceFile(const std::string& path) { return {provenancePath(path)}; }

}  // namespace

// The table is built on the first call and lives until the program ends, so pointers and
// references to its rows stay valid.
const std::vector<OutputFormat>& outputFormats() {
    using F = OutputFormat;
    // ffmpeg takes a rate as a ratio of denominator at most 1001000: above a million frames a
    // second it changes the rate, and below a thousandth its muxers fail.
    constexpr F::Rates ffmpegRates = {0.001, 1000000};
    // Fields are given by position: name, suffix, description, kind, writer, flags, rates,
    // companions, check, reader. A row that needs a late field must fill those before it, hence
    // the {} and nullptr entries; fields left off the end take their defaults. Row order matters
    // too where two rows share a suffix, as the two "/" rows do. A row using materials() needs a
    // four-character suffix, since that function cuts off the last four characters.
    static const std::vector<OutputFormat> formats = {
        {"mp4", ".mp4", "H.264 video through ffmpeg", Kind::file, makeMp4Sink, F::pixels | F::evenSize | F::grid | F::video, ffmpegRates},
        {"gif", ".gif", "animated GIF through ffmpeg", Kind::file, makeGifSink, F::pixels | F::grid | F::video, ffmpegRates},
        {"sheet", ".png", "contact sheet of evenly spaced frames, or of the frames picked", Kind::file,
         makeContactSheetSink, F::pixels | F::alpha | F::grid | F::tiles},
        {"trace", ".csv", "CSV point cache; its provenance in .csv.json beside", Kind::file, makeTraceSink,
         F::particles | F::provenanceBeside, {}, provenanceFile, nullptr, readTrace},
        {"pc2", ".pc2", "PC2 point cache; its provenance in .pc2.json beside", Kind::file, makePc2Sink,
         F::particles | F::provenanceBeside, {}, provenanceFile, nullptr, readPc2},
        {"obj", ".obj", "OBJ mesh: the first frame's ball, the wall, the floor; .mtl beside", Kind::file, makeObjSink,
         F::particles | F::mesh, {}, materials},
        {"glb", ".glb", "glTF binary: the whole shot animated, the wall, the floor, the camera", Kind::file,
         makeGltfSink, F::particles | F::mesh, {}, nullptr,
         [](const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame) {
             // The keys themselves are dropped: the call is made for its exception, which refuses
             // times that cannot become rising float keys.
             gltfKeys(path, times, fps, startFrame);
         },
         readGltf},
        {"usda", ".usda", "USD text: the ball's points and velocities at every frame, the wall, the floor, the camera",
         Kind::file, makeUsdSink, F::particles | F::mesh, {}, nullptr, usdTimes, readUsd},
        {"events", ".json", "what the shot did, frame by frame: contacts, squash, rebound, landing; the scenery",
         Kind::file, makeEventsSink, F::particles | F::drawing},
        {"review", ".html",
         "review page for a browser: the video and the animated scene side by side, frame by frame, with the "
         "motion's plots, the settings and notes at frames; its files in NAME_files/ beside it",
         Kind::file, makeReviewSink, F::pixels | F::particles | F::mesh | F::drawing | F::evenSize, ffmpegRates,
         reviewCompanions,
         checkReview},
        {"sequence", "/", "PNG sequence frame_00000.png, ... in that directory", Kind::directory, makePngSequenceSink,
         F::pixels | F::alpha},
        {"obj sequence", "/", "the ball as OBJ frame_00000.obj, ...", Kind::directory,
         makeObjSequenceSink, F::particles | F::mesh},
        {"raw", "-", "raw BGRA frames on standard output, rows top-down, as they are drawn", Kind::file,
         makeRawStreamSink, F::pixels | F::alpha | F::stream},
    };
    return formats;
}

// Only the tail decides, so "shot.csv.json" is taken as "events", not "trace". The stream format
// is compared whole instead, or a file named "take-" would go to standard output. The first match
// wins: a path ending in "/" yields the PNG sequence, and the OBJ sequence is reached through
// formatNamed().
const OutputFormat* formatForPath(const std::string& path) {
    for (const OutputFormat& format : outputFormats())
        if (format.has(OutputFormat::stream) ? path == format.suffix : endsWith(path, format.suffix)) return &format;
    // Null means that no suffix fits, and the caller has to test for it.
    return nullptr;
}

// Unlike the lookup by path, an unknown name throws, so the reference returned is always a row of
// the table. The name must match exactly, as in "obj sequence" with its space.
const OutputFormat& formatNamed(const std::string& name) {
    for (const OutputFormat& format : outputFormats())
        if (name == format.name) return format;
    throw HostError("no output format '" + name + "'");
}

// Suffixes keep the table's order, and one shared by two rows, "/", is listed once. The stream's
// "-" is left out, being a whole path and not an ending.
std::string knownSuffixes() {
    std::vector<std::string> suffixes;
    for (const OutputFormat& format : outputFormats())
        if (!format.has(OutputFormat::stream) && std::find(suffixes.begin(), suffixes.end(), format.suffix) == suffixes.end())
            suffixes.push_back(format.suffix);
    return namesListed(suffixes);
}

}  // namespace spring::host
