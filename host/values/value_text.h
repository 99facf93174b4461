#pragma once
// Values as the user types them (frame rates and counts, times, sizes, byte counts, keyed
// settings, cameras, qualities), read and checked, whoever reads them: the command line, a
// settings file, a script. A bad value is refused with a ValueError that says what the value
// should be; the reader names where it was typed (the command line puts its option first).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/host_error.h"
#include "host/gl/camera.h"
#include "host/looks/look_options.h"
#include "host/frames/frame_sink.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/frame_ring.h"
#include "host/session/controls.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// A value that does not read as what it should be: a mistake in what the user wrote, on the
/// command line, in a settings file or in a script, reported with exit status 2. Its message
/// is the reason alone.
struct ValueError : InputError {
    using InputError::InputError;
};

/// A frame rate: a positive number, or a ratio of whole numbers such as 24000/1001.
FrameRate parseFrameRate(const std::string& text);
/// The rate as parseFrameRate reads it: "24000/1001" for a ratio, else the number.
std::string frameRateText(const FrameRate& rate);
/// A number of frames: a whole number, 1 to maxFrames.
std::size_t parseFrameCount(const std::string& text);
/// Host times: those of one text, comma-separated, none left empty, all finite, put
/// after `times`, which holds at most maxFrames.
void appendTimes(const std::string& text, std::vector<double>& times);
/// A range of frames: FIRST-LAST, whole numbers, FIRST at most LAST, LAST below maxFrames.
FrameRange parseFrameRange(const std::string& text);
/// The range as parseFrameRange reads it: "30-89".
std::string frameRangeText(const FrameRange& range);
/// A picture size: WIDTHxHEIGHT, each 1 to 8192, or a preset: 720p, 1080p, 4k (3840x2160).
std::pair<int, int> parseSize(const std::string& text);
/// The size as parseSize reads it: "960x540".
std::string sizeText(int width, int height);
/// A picture size given as numbers, checked as parseSize checks a typed one.
std::pair<int, int> checkSize(int width, int height);
/// A contact sheet's tiles: COLSxROWS, each 1 to 100.
std::pair<int, int> parseSheet(const std::string& text);
/// Which frames a contact sheet shows: "even", "events", or frames of the shot from 0,
/// comma-separated ("0,74,81,299"; at most 10000), taken in increasing order, each once.
SheetFrames parseSheetFrames(const std::string& text);
/// A byte count as typed: a whole number with an optional K, M or G (binary multiples):
/// "4096", "64K", "256M". Nothing for anything else.
std::optional<std::size_t> parseBytes(const std::string& text);
/// A key's time as typed after a setting's '@': seconds (2.5), or a frame (f150), whose time is
/// known only with the shot's rate. Nothing for anything else.
struct KeyTime {
    double seconds = 0.0;
    long frame = -1;  ///< 0 or more when given as a frame
};
std::optional<KeyTime> parseKeyTime(std::string_view text);
/// A setting: LABEL=VALUE[@KEY[:INTERPOLATION]], LABEL also an index, KEY seconds (2.5) or a
/// frame (f150). Never throws: a malformed text gets a `problem`, reported once the labels
/// are known (a key after another separator than '@' is answered with the text as it should
/// be). A frame's time is known only with the shot's rate: resolveKeyFrames.
Setting parseSetting(const std::string& text);
/// Gives every key set at a frame its host time at `rate`, as the shot's clock times frames.
void resolveKeyFrames(std::vector<Setting>& settings, const FrameRate& rate);
/// "step", "linear" or "smooth" (interpolationName's), as an interpolation.
std::optional<Interpolation> parseInterpolation(std::string_view name);
/// A camera: "eye=X,Y,Z target=X,Y,Z fov=DEG"; a key left out keeps its value in `base`.
/// Throws ValueError for anything else, and for a view along the vertical (whose side
/// direction is undefined).
LookAtCamera parseCamera(const std::string& text, const LookAtCamera& base);
/// A camera with "fit" or "follow" first, alone or before the words parseCamera takes: how
/// the camera moves, and the camera it keeps the direction of (`base` where none is given).
std::pair<CameraMove, LookAtCamera> parseCameraMove(const std::string& text, const LookAtCamera& base);
/// A video quality: "draft", "normal" or "high", a slip answered with the nearest; and back.
VideoQuality parseQuality(const std::string& name);
const char* qualityName(VideoQuality quality);
/// The qualities' names, in order.
const std::vector<std::string>& qualityNames();
/// `text` when it is one of `names`; else a ValueError "expected A, B or C", with the nearest
/// name when `text` is a slip of one ("; did you mean 'B'?").
const std::string& oneOf(const std::string& text, const std::vector<std::string>& names);
/// Where a stream's frames go in memory shared with its reader:
/// "memory=FD,slots=N,first=BYTES,stride=BYTES,slot=BYTES" (every key once, in any order; the
/// stride may be negative), its credits on standard input and its notices on standard output.
FrameRing parseFrameRing(const std::string& text);
std::string frameRingText(const FrameRing& ring);

}  // namespace spring::host
