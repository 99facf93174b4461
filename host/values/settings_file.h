#pragma once
// A shot's settings as they travel between the viewer and a render: the controls by label,
// the frame rate, the length and the picture size, the camera, the look, the ghosts and the
// trail, and the range of frames shown, as a JSON file.
//
//   {"fps": "24000/1001", "frames": 300, "size": "960x540",
//    "camera": "eye=-5,3,-10 target=-1,0.85,-20 fov=40",
//    "look": "jelly", "onion": 3, "onion every": 4, "trail": true, "range": "30-89",
//    "controls": {"wall rotate": 30, "start x": ["-4", "-3@f30:linear"]}}
//
// A control holds a number for the whole shot, or keys, VALUE@KEY[:INTERPOLATION] texts (one
// or a list) as a setting's; the rate is a number or a ratio's text; the camera is a camera's
// text as the command line takes it; the range is FIRST-LAST. Every key is optional.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/session/controls.h"
#include "host/values/value_text.h"

namespace spring::host {

/// The most ghosts each side of a frame, and the most frames between two, wherever they are
/// given; at least 0 ghosts and 1 frame.
constexpr int mostGhosts = 50, mostFramesBetweenGhosts = 1000;

struct ShotSettings {
    std::optional<FrameRate> rate;
    std::optional<std::size_t> frames;
    std::optional<int> width, height;
    std::optional<LookAtCamera> camera;
    std::optional<Look> look;
    std::optional<int> onion, onionEvery;  ///< ghosts each side of a frame, frames between two
    std::optional<bool> trail;
    std::optional<FrameRange> range;  ///< the frames a render draws and the viewer plays
    /// In the file's order, keyed by label; each names the file and its key for messages.
    std::vector<Setting> controls;
};

/// Reads and checks a settings file. Throws InputError, one line naming the file and the
/// key at fault, for anything it cannot take (HostError for a file it cannot read); the controls' labels are checked once the
/// plug-in has registered them (ControlTable::checkSettings).
ShotSettings readSettingsFile(const std::string& path);

/// The settings in force: each control that follows timed settings as those, else its
/// value where it differs from the registered default.
ShotSettings settingsOf(const ControlTable& controls, const FrameRate& rate, std::size_t frames, int width, int height,
                        std::optional<LookAtCamera> camera = std::nullopt);

/// The file's text (keys in the order above, controls in index order).
std::string settingsJson(const ShotSettings& settings);
/// Writes the file whole (a temporary, then a rename). Throws HostError.
void writeSettingsFile(const std::string& path, const ShotSettings& settings);

}  // namespace spring::host
