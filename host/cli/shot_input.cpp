/*
 * Turns the texts typed for a shot into a checked ShotDef, and merges them with a settings file by
 * one rule: what was given wins, then the file's value, then the default. shotDef reads the file
 * and settles the frame rate first, because the clock, the key frames and the directing are all
 * worked out from it. What the file holds beyond the shot goes back through fileOut, for a caller
 * to hand to shownAs and rangeOf. rangeOf also needs the finished ShotDef, since it checks the
 * range against that shot's clock.
 */
#include "host/cli/shot_input.h"

#include <cmath>
#include <filesystem>
#include <tuple>

#include "host/base/number_format.h"
#include "host/cli/directing_arguments.h"
#include "host/cli/option_values.h"
#include "host/values/settings_file.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

/// The clock the length options ask for, or the file's length, at `rate`.
FrameClock clockOf(const ShotInput& in, const ShotSettings& file, const FrameRate& rate, bool& timesGiven) {
    // Times win over seconds, and seconds over a frame count, whatever the file says. The flag set
    // here is what later makes rangeOf refuse a range.
    if (!in.times.empty()) {
        timesGiven = true;
        return FrameClock::explicitTimes(timesOption(in.times), rate.fps);
    }
    if (!in.seconds.empty()) {
        const auto seconds = parseNumber(in.seconds);
        // Rounds to the nearest whole frame: at 24 frames a second, 1.5 seconds is 36 frames,
        // while 0.02 seconds is 0.48, rounds to 0 and is refused.
        const double frames = seconds ? std::round(*seconds * rate.fps) : 0.0;
        if (!seconds || frames < 1)
            throw UsageError("--seconds '" + in.seconds + "': expected a positive length of at least one frame");
        // Compared as a double, before the cast below: converting a value too large for size_t
        // would be undefined.
        if (frames > static_cast<double>(maxFrames))
            throw UsageError("--seconds '" + in.seconds + "': at most " + std::to_string(maxFrames) + " frames");
        return rate.clock(static_cast<std::size_t>(frames));
    }
    // The frames text is never empty by default, so only lengthGiven tells a typed 300 from the
    // default 300 that the file may replace.
    return rate.clock(file.frames && !in.lengthGiven ? *file.frames : framesOption(in.frames));
}

/// Refuses an input file that is not there, saying where it was looked for: `what` is
/// "--plugin 'x.so'", and `after` what follows.
void requireFile(const std::string& path, const std::string& what, const std::string& after = "") {
    std::error_code error;
    // Only a path known not to exist is refused. One whose status cannot be read for another
    // reason passes, and is left to whatever opens it.
    if (fs::status(path, error).type() != fs::file_type::not_found) return;
    throw UsageError(what + ": no such file (springhost looked for '" + fs::absolute(path, error).lexically_normal().string() +
                     "')" + after);
}

}  // namespace

ShotDef shotDef(const ShotInput& in, ShotSettings* fileOut) {
    ShotDef def;
    const std::string byDefault = in.defaultPlugin.empty() ? defaultPluginPath() : in.defaultPlugin;
    def.plugin = in.plugin.empty() ? byDefault : in.plugin;
    if (in.plugin.empty())
        requireFile(def.plugin, "the default plug-in '" + def.plugin + "', beside " + in.defaultPluginBeside,
                    "; give --plugin PATH");
    else
        requireFile(def.plugin, "--plugin '" + in.plugin + "'",
                    "; the default is '" + byDefault + "', beside " + in.defaultPluginBeside);
    ShotSettings file;
    if (!in.settingsFile.empty()) {
        // Tested before reading, so that a missing file is a usage error telling where it was
        // looked for.
        requireFile(in.settingsFile, "--settings '" + in.settingsFile + "'");
        file = readSettingsFile(in.settingsFile);
    }
    def.settingsFile = in.settingsFile;
    if (!in.cacheBudget.empty()) def.cacheBudget = cacheBudgetOption(in.cacheBudget);
    def.cacheBudgetShownAs = "--cache-budget";
    // What is given beside the file replaces the file's.
    const FrameRate rate = file.rate && !in.fpsGiven ? *file.rate : fpsOption(in.fps);
    def.rate = rate;
    const std::string tooSlow = "--fps '" + in.fps + "': so few frames a second that the frames' times would not be finite";
    if (!std::isfinite(1.0 / rate.fps)) throw UsageError(tooSlow);
    def.clock = clockOf(in, file, rate, def.timesGiven);
    // The time between two frames can be finite and the last frame's time still overflow: at
    // 1e-307 frames a second, frame 299 would lie near 3e309 seconds.
    if (!std::isfinite(def.clock.times.back())) throw UsageError(tooSlow);
    // The file's settings come first, as if typed before the --set options.
    def.settings = file.controls;
    for (const std::string& text : in.settings) def.settings.push_back(setOption(text));
    // Waits until the file's and the typed settings are in one list, so that the keys of both are
    // resolved at the same rate.
    resolveKeyFrames(def.settings, rate);
    std::tie(def.width, def.height) = in.sizeValue ? sizeOption(in.sizeValue->first, in.sizeValue->second)
                                                   : sizeOption(in.size);
    // Only the width is tested before both are read, so a file's settings must hold width and
    // height together.
    if (file.width && !in.sizeGiven) def.width = *file.width, def.height = *file.height;
    def.directing = directingDef(in, rate.fps);
    // The file is moved from here, so nothing may read it after this line.
    if (fileOut) *fileOut = std::move(file);
    return def;
}

std::optional<FrameRange> rangeOf(const std::string& typed, const std::optional<FrameRange>& file,
                                  const ShotInput& in, const ShotDef& def) {
    if (typed.empty() && !file) return std::nullopt;
    const std::string where = typed.empty() ? "settings '" + in.settingsFile + "': key 'range'" : "--range '" + typed + "'";
    auto refuse = [&](const std::string& problem) -> void {
        // Both kinds are InputErrors, but only a typed range is a UsageError. Either way refuse
        // throws, so the code after a call to it relies on the check having passed.
        if (typed.empty()) throw InputError(where + ": " + problem);
        throw UsageError(where + ": " + problem);
    };
    const FrameRange range = typed.empty() ? *file : rangeOption(typed);
    if (def.timesGiven) refuse("a range takes the frames of --frames or --seconds, not those of --times");
    const std::size_t frames = def.clock.frames();
    // The last frame is part of the range: with 300 frames, 299 passes and 300 is refused.
    if (range.last >= frames) refuse("the shot has frames 0 to " + std::to_string(frames - 1));
    return range;
}

// Each value is chosen on its own: with 3 ghosts in the file and only --onion-every 2 typed, the
// result is 3 ghosts, 2 frames apart.
ShownAs shownAs(const ShownInput& in, const ShotSettings& file) {
    ShownAs shown;
    shown.ghosts = in.onionGiven || !file.onion ? in.onion : *file.onion;
    shown.every = in.onionEveryGiven || !file.onionEvery ? in.onionEvery : *file.onionEvery;
    shown.trail = in.trailGiven || !file.trail ? in.trail : *file.trail;
    shown.look = in.lookGiven || !file.look ? lookOption(in.look) : *file.look;
    return shown;
}

}  // namespace spring::host
