#include "host/outputs/output_formats.h"

#include <algorithm>

#include "host/host_error.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/gltf_file.h"
#include "host/outputs/obj_file.h"
#include "host/outputs/obj_sequence.h"
#include "host/outputs/pc2_writer.h"
#include "host/outputs/png_sequence.h"
#include "host/outputs/raw_stream.h"
#include "host/outputs/trace_writer.h"
#include "host/outputs/video_encoder.h"

namespace spring::host {

namespace {

using Kind = PendingOutput::Kind;

// ffmpeg takes a rate as a ratio of denominator at most 1001000: above a million frames a
// second it changes the rate, and below a thousandth its muxers fail.
constexpr double ffmpegMinFps = 0.001, ffmpegMaxFps = 1000000;
constexpr double anyRate = std::numeric_limits<double>::infinity();

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

const std::vector<OutputFormat>& outputFormats() {
    static const std::vector<OutputFormat> formats = {
        // name, suffix, for --help, pixels, particles, even size, alpha, mesh, kind, writer, rates
        {"mp4", ".mp4", "H.264 video through ffmpeg", true, false, true, false, false, Kind::file, makeMp4Sink,
         ffmpegMinFps, ffmpegMaxFps},
        {"gif", ".gif", "animated GIF through ffmpeg", true, false, false, false, false, Kind::file, makeGifSink,
         ffmpegMinFps, ffmpegMaxFps},
        {"sheet", ".png", "contact sheet of evenly spaced frames", true, false, false, true, false, Kind::file,
         makeContactSheetSink},
        {"trace", ".csv", "CSV point cache (as --trace)", false, true, false, false, false, Kind::file, makeTraceSink},
        {"pc2", ".pc2", "PC2 point cache (as --pc2)", false, true, false, false, false, Kind::file, makePc2Sink},
        {"obj", ".obj", "OBJ mesh: the first frame's ball, the wall, the floor; .mtl beside", false, true, false,
         false, true, Kind::file, makeObjSink, 0.0, anyRate, ".mtl"},
        {"glb", ".glb", "glTF binary: the whole shot animated, the wall, the floor, the camera", false, true, false,
         false, true, Kind::file, makeGltfSink, 0.0, anyRate, nullptr, false,
         [](const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame) {
             gltfKeys(path, times, fps, startFrame);
         }},
        {"sequence", "/", "PNG sequence frame_00000.png, ... in that directory", true, false, false, true, false,
         Kind::directory, makePngSequenceSink},
        {"obj sequence", "/", "with --sequence obj: the ball as OBJ frame_00000.obj, ...", false, true, false, false,
         true, Kind::directory, makeObjSequenceSink},
        {"raw", "-", "raw BGRA frames on standard output, rows top-down, as they are drawn", true, false, false, true,
         false, Kind::file, makeRawStreamSink, 0.0, anyRate, nullptr, true},
    };
    return formats;
}

const OutputFormat* formatForPath(const std::string& path) {
    for (const OutputFormat& format : outputFormats())
        if (format.stream ? path == format.suffix : endsWith(path, format.suffix)) return &format;
    return nullptr;
}

const OutputFormat& formatNamed(const std::string& name) {
    for (const OutputFormat& format : outputFormats())
        if (name == format.name) return format;
    throw HostError("no output format '" + name + "'");
}

std::string companionPath(const std::string& path, const OutputFormat& format) {
    return path.substr(0, path.size() - std::string(format.suffix).size()) + format.companion;
}

std::string knownSuffixes() {
    std::vector<std::string> suffixes;
    for (const OutputFormat& format : outputFormats())
        if (!format.stream && std::find(suffixes.begin(), suffixes.end(), format.suffix) == suffixes.end())
            suffixes.push_back(format.suffix);
    std::string text;
    for (std::size_t k = 0; k < suffixes.size(); ++k)
        text += (k == 0 ? "" : k + 1 == suffixes.size() ? " or " : ", ") + suffixes[k];
    return text;
}

}  // namespace spring::host
