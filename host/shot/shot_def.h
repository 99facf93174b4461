#pragma once
// A shot as it is asked for, whole: which plug-in, its settings, when its frames are and how
// they reach it, the picture's size, the cache's budget and what directs the ball. A front end fills one (the command
// line, a settings file, a script) and a Shot takes it at creation; nothing of it arrives later.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/direct/directing_def.h"
#include "host/session/controls.h"
#include "host/session/plugin_loader.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// How the shot's frames reach the plug-in.
enum class ClockMode {
    raw,     ///< each frame's time is handed over as given (backward times do not step)
    cached,  ///< a timeline at the shot's rate, each of its frames simulated once and kept; a
             ///< frame's time shows the timeline's nearest frame
};

/// Where a shot's warnings go: a line each, without "warning:".
using WarningSink = std::function<void(const std::string& warning)>;

struct ShotDef {
    std::string plugin;             ///< the plug-in library's path
    std::vector<Setting> settings;  ///< the controls' values and keys, in the order given
    FrameRate rate;                 ///< the clock's rate as given (a ratio's frames keep their one rounding)
    FrameClock clock = FrameClock::uniform(300, 60.0);  ///< the shot's frames and their host times
    bool timesGiven = false;        ///< the frames' times were given one by one
    ClockMode mode = ClockMode::raw;
    std::size_t cacheBudget = FrameCache::defaultBudget;  ///< bytes the cached timeline may hold
    int width = 960, height = 540;  ///< the picture's size in pixels
    std::string settingsFile;       ///< the settings file read, or empty: an input no output may replace
    /// A copy of the library of the shot's own, apart from any other shot's (a second shot on
    /// another thread), or the one the process shares.
    PluginLibrary::Instance instance = PluginLibrary::Instance::shared;
    /// Whether start() keeps the plug-in's state as init leaves it (Shot::initialState).
    bool keepInitialState = false;
    /// Where the settings' check's warnings go; unset: springhost's warning lines.
    WarningSink warnings;
    /// How messages name the cache's budget (the option that sets it).
    std::string cacheBudgetShownAs = "the cache budget";
    /// Goals, weights, pins and colliders (host/direct); the host's directing parameters join
    /// the shot's control table whatever it asks.
    DirectingDef directing;
};

}  // namespace spring::host
