#pragma once
// What the user gave for a shot, as typed (the command line's options, or a script's
// arguments, which Python turns into the same texts), and the ShotDef it makes: a settings
// file's values give way to what is given beside it, and every value is checked, refused in
// one line that names its option.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/gl/camera.h"
#include "host/shot/shot_def.h"
#include "host/values/settings_file.h"

namespace spring::host {

struct ShotInput {
    std::string plugin;  ///< empty: the default plug-in
    /// The plug-in loaded when none is given, and what it lies beside, for messages; empty:
    /// libspring.so beside springhost.
    std::string defaultPlugin, defaultPluginBeside = "springhost";
    std::string fps = "60";
    std::string frames = "300";
    std::string seconds;             ///< empty: not given
    std::vector<std::string> times;  ///< each a comma-separated list; empty: not given
    std::vector<std::string> settings;  ///< LABEL=VALUE[@KEY[:INTERPOLATION]] each
    std::string size = "960x540";
    /// A size given as numbers (a script's), checked as a typed one is; else `size`.
    std::optional<std::pair<int, int>> sizeValue;
    std::string settingsFile;  ///< empty: none
    std::string cacheBudget;   ///< empty: the default
    /// Which of the options a settings file gives way to were given.
    bool fpsGiven = false, lengthGiven = false, sizeGiven = false;
    std::string goal;     ///< flight, keyed or a file; empty: not given
    std::string weights;  ///< I-J=W,... or a file; empty: not given
    std::vector<std::string> pins, colliders;  ///< I,J-K,... and MESH[,CACHE.pc2] each
};

/// The look, the ghosts and the trail as typed, for a render or a view, and which of them were
/// given: a settings file's values give way to those.
struct ShownInput {
    std::string look = "plain";
    int onion = 0, onionEvery = 4;
    bool trail = false;
    bool lookGiven = false, onionGiven = false, onionEveryGiven = false, trailGiven = false;
};

/// What `ShownInput` and a settings file make of them: each value as given, else the file's,
/// else as typed by default. Throws UsageError for a look of no name.
struct ShownAs {
    Look look = Look::plain;
    int ghosts = 0, every = 4;
    bool trail = false;
};
ShownAs shownAs(const ShownInput& input, const ShotSettings& file);

/// The shot `input` asks for, its clock raw. What else the settings file holds (its camera,
/// look, ghosts, trail and range) goes to `file`. Throws UsageError (a plug-in or a settings
/// file that is not there among them: where it was looked for), InputError for a settings
/// file's content, HostError for one that cannot be read.
ShotDef shotDef(const ShotInput& input, ShotSettings* file = nullptr);

/// The range of frames `typed` (FIRST-LAST, as --range) gives, else the settings file's
/// `file`, checked against the shot `def`'s clock; none when neither gives one. Throws
/// UsageError for a typed one, InputError for the file's (`input` names it).
std::optional<FrameRange> rangeOf(const std::string& typed, const std::optional<FrameRange>& file,
                                  const ShotInput& input, const ShotDef& def);

}  // namespace spring::host
