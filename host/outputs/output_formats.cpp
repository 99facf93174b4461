#include "host/outputs/output_formats.h"

#include "host/host_error.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/pc2_writer.h"
#include "host/outputs/png_sequence.h"
#include "host/outputs/trace_writer.h"
#include "host/outputs/video_encoder.h"

namespace spring::host {

namespace {

using Kind = PendingOutput::Kind;

// ffmpeg takes a rate as a ratio of denominator at most 1001000: above a million frames a
// second it changes the rate, and below a thousandth its muxers fail.
constexpr double ffmpegMinFps = 0.001, ffmpegMaxFps = 1000000;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

const std::vector<OutputFormat>& outputFormats() {
    static const std::vector<OutputFormat> formats = {
        {"mp4", ".mp4", "H.264 video through ffmpeg", true, false, true, Kind::file, makeMp4Sink, ffmpegMinFps,
         ffmpegMaxFps},
        {"gif", ".gif", "animated GIF through ffmpeg", true, false, false, Kind::file, makeGifSink, ffmpegMinFps,
         ffmpegMaxFps},
        {"sheet", ".png", "contact sheet of evenly spaced frames", true, false, false, Kind::file,
         makeContactSheetSink},
        {"trace", ".csv", "CSV point cache (as --trace)", false, true, false, Kind::file, makeTraceSink},
        {"pc2", ".pc2", "PC2 point cache (as --pc2)", false, true, false, Kind::file, makePc2Sink},
        {"sequence", "/", "PNG sequence frame_00000.png, ... in that directory", true, false, false,
         Kind::directory, makePngSequenceSink},
    };
    return formats;
}

const OutputFormat* formatForPath(const std::string& path) {
    for (const OutputFormat& format : outputFormats())
        if (endsWith(path, format.suffix)) return &format;
    return nullptr;
}

const OutputFormat& formatNamed(const std::string& name) {
    for (const OutputFormat& format : outputFormats())
        if (name == format.name) return format;
    throw HostError("no output format '" + name + "'");
}

std::string knownSuffixes() {
    std::string text;
    const auto& formats = outputFormats();
    for (std::size_t k = 0; k < formats.size(); ++k)
        text += std::string(k == 0 ? "" : k + 1 == formats.size() ? " or " : ", ") + formats[k].suffix;
    return text;
}

}  // namespace spring::host
