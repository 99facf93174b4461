#pragma once
// What the user types, read and checked: each bad value is refused with a one-line
// UsageError that names the option and what it takes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/gl/camera.h"
#include "host/looks/look_options.h"
#include "host/outputs/frame_sink.h"
#include "host/session/controls.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// --fps: a positive number, or a ratio of whole numbers such as 24000/1001.
FrameRate parseFrameRate(const std::string& text);
/// --frames: a whole number, 1 to maxFrames.
std::size_t parseFrameCount(const std::string& text);
/// --times: the host times, comma-separated in each text, none left empty, all finite.
std::vector<double> parseTimes(const std::vector<std::string>& texts);
/// --size: WIDTHxHEIGHT, each 1 to 8192, or a preset: 720p, 1080p, 4k (3840x2160).
std::pair<int, int> parseSize(const std::string& text);
/// --sheet: COLSxROWS, each 1 to 100.
std::pair<int, int> parseSheet(const std::string& text);
/// A byte count as typed: a whole number with an optional K, M or G (binary multiples):
/// "4096", "64K", "256M". Nothing for anything else.
std::optional<std::size_t> parseBytes(const std::string& text);
/// --set LABEL=VALUE[@KEY[:INTERPOLATION]], LABEL also an index, KEY seconds (2.5) or a
/// frame (f150). Never throws: a malformed text gets a `problem`, reported once the labels
/// are known. A frame's time is known only with the shot's rate: resolveKeyFrames.
Setting parseSetting(const std::string& text);
/// Gives every key set at a frame its host time at `rate`, as the shot's clock times frames.
void resolveKeyFrames(std::vector<Setting>& settings, const FrameRate& rate);
/// A setting as --set takes it: "start x=-3@f30:linear".
std::string settingText(const Setting& setting);
/// "step", "linear" or "smooth", and back.
std::optional<Interpolation> parseInterpolation(std::string_view name);
const char* interpolationName(Interpolation interpolation);
/// --camera "eye=X,Y,Z target=X,Y,Z fov=DEG"; a key left out keeps its value in `base`.
/// Throws UsageError for anything else, and for a view along the vertical (whose side
/// direction is undefined).
LookAtCamera parseCamera(const std::string& text, const LookAtCamera& base);
/// --camera with "fit" or "follow" first, alone or before the words parseCamera takes: how
/// the camera moves, and the camera it keeps the direction of (`base` where none is given).
std::pair<CameraMove, LookAtCamera> parseCameraMove(const std::string& text, const LookAtCamera& base);
/// --quality: "draft", "normal" or "high"; and back.
VideoQuality parseQuality(const std::string& name);
const char* qualityName(VideoQuality quality);
/// The names --quality takes, in order.
const std::vector<std::string>& qualityNames();

}  // namespace spring::host
