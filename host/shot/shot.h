#pragma once
// A shot as every front end holds it: the plug-in library loaded, its controls served from
// the user's settings, its session started, its states saved and restored and, where asked,
// the cache of its timeline. render, view, controls, the wedge's plan and the benchmarks all
// start a shot through this one object, the same way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/direct/directing_def.h"
#include "host/gl/camera.h"
#include "host/session/controls.h"
#include "host/session/drawing_record.h"
#include "host/session/plugin_loader.h"
#include "host/session/plugin_session.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

/// What rendering, viewing and a wedge share: which plug-in, when the frames are, the user's
/// settings and the picture's size.
struct ShotOptions {
    std::string plugin;
    FrameClock clock = FrameClock::uniform(300, 60.0);
    FrameRate rate;  ///< the clock's rate as given (a ratio's frames keep their one rounding)
    std::vector<Setting> settings;
    int width = 960, height = 540;
    std::string settingsFile;  ///< the settings file read, or empty
    std::size_t cacheBudget = FrameCache::defaultBudget;  ///< bytes the frame cache may hold
    bool timesGiven = false;  ///< the frames' times were given one by one (--times)
    std::optional<LookAtCamera> fileCamera;  ///< the settings file's camera, when it has one
    DirectingDef directing;  ///< goals, pins, weights and colliders (host/direct)
};

/// What a frame's redraw is drawn into: a picture's camera and stage around it, or nothing
/// anyone sees.
class FrameView {
public:
    virtual ~FrameView() = default;
    /// Before the plug-in's redraw: the camera and whatever the host draws first.
    virtual void begin() const = 0;
    /// After it: whatever the host draws last.
    virtual void end() const = 0;
};

/// A redraw with nothing around it, into whatever the current context holds.
class NoView final : public FrameView {
public:
    void begin() const override {}
    void end() const override {}
};

/// A state the plug-in would not take back (its loadState returned 0); nothing changed.
struct StateRefused : HostError {
    using HostError::HostError;
};

class Director;

class Shot {
public:
    /// Loads the plug-in at `plugin` and finds its exports; its controls will be served from
    /// `settings`, and so will the host's directing parameters, which `directing` adds to the
    /// table. Nothing of the plug-in runs yet. With `instance` own, a copy of the library of
    /// its own, apart from any other shot's (for a second shot on another thread). Throws
    /// HostError.
    explicit Shot(std::string plugin, std::vector<Setting> settings = {}, DirectingDef directing = {},
                  PluginLibrary::Instance instance = PluginLibrary::Instance::shared);
    ~Shot();
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    /// patchControl, assignID and init, with the clock at `firstTime` so that the settings in
    /// force then hold for what init reads; then the settings are checked against the controls
    /// the plug-in registered. Throws HostError for a setting that names no control. When the
    /// directing or a host parameter asks for it, the director takes its place in every step
    /// from here (the plug-in's setStepHook), and a state saved carries its part.
    void start(double firstTime);
    /// What the settings' check found worth a warning (a value outside its control's range).
    const std::vector<std::string>& warnings() const { return warnings_; }

    /// From now on the frames of `timeline` are shown through a cache of the plug-in's states
    /// of at most `budget` bytes (FrameCache). Right after start(); the plug-in must rewind.
    void keepTimeline(FrameClock timeline, std::size_t budget = FrameCache::defaultBudget);
    /// The cache of the timeline; null before keepTimeline().
    FrameCache* cache() { return cache_.get(); }
    const FrameCache* cache() const { return cache_.get(); }

    /// The plug-in redrawn at host time `t` as it is given (the shot's frame `index`, for
    /// messages), inside `view`. Throws HostError, in one line, when the director's guard
    /// stopped the shot in it.
    void draw(double t, long index, const FrameView& view);
    /// Timeline frame n inside `view`: restored when it is cached, else simulated on to it by
    /// redraws nobody sees. Needs keepTimeline().
    void show(std::size_t n, const FrameView& view);

    /// Whether the drawing library's calls are noted in every frame from now on (drawing()).
    void recordDrawing(bool on) { recording_ = on; }
    /// What the last frame drawn while recording drew through the drawing library.
    const Drawing& drawing() const { return drawing_; }

    /// Whether the plug-in can save and restore its state.
    bool rewinds() const { return plugin_->saveState && plugin_->loadState; }
    /// The plug-in's whole state as it stands. Throws HostError.
    std::vector<std::uint8_t> saveState();
    /// Puts a state saveState() gave back. Throws StateRefused, with nothing changed, when the
    /// plug-in refuses it, HostError when the call fails. The timeline's frames after the one
    /// shown are dropped.
    void loadState(const std::vector<std::uint8_t>& state);

    /// Back to the first frame: restored from the cache, or, for a plug-in that cannot
    /// rewind, the library loaded afresh.
    void restart();
    /// The library loaded afresh (a second init would not reset all of a ball) and started
    /// again with the controls as they stand; the timeline's cache starts empty.
    void reload();
    /// A fresh shot with new settings on a new timeline, as a render of them is. The settings
    /// are checked against the controls as registered first: for one that names no control
    /// it throws HostError, with the shot as it was.
    void reload(std::vector<Setting> settings, FrameClock timeline);

    const std::string& pluginPath() const { return path_; }
    const DirectingDef& directing() const { return directing_; }
    /// The director at work in every step; null when nothing directs the shot.
    Director* director() { return director_.get(); }
    PluginLibrary& plugin() { return *plugin_; }
    const PluginLibrary& plugin() const { return *plugin_; }
    ControlTable& controls() { return *controls_; }
    const ControlTable& controls() const { return *controls_; }
    const std::string& modelName() const { return session_->modelName(); }
    /// The controls init read: a change of one of these takes a fresh shot.
    const std::vector<std::int32_t>& readByInit() const { return session_->readByInit(); }
    /// The host time of the last redraw (of start() before any).
    double time() const { return session_ ? session_->time() : firstTime_; }
    /// The plug-in's redraws since it started, seen or not.
    std::size_t redraws() const { return session_ ? session_->redraws() : 0; }
    /// Whether start() keeps the plug-in's state as init leaves it, before the first redraw
    /// (initialState()): where the whole shot is simulated anew from.
    void keepInitialState(bool keep) { keepInitial_ = keep; }
    const std::vector<std::uint8_t>& initialState() const { return initialState_; }

private:
    class States;
    void open();
    void close();
    void startDirecting();
    std::vector<std::uint8_t> savedState();
    bool loadedState(const std::vector<std::uint8_t>& state);

    std::string path_;
    DirectingDef directing_;
    PluginLibrary::Instance instance_;
    std::unique_ptr<ControlTable> controls_;
    std::unique_ptr<PluginLibrary> plugin_;
    std::unique_ptr<PluginSession> session_;
    std::unique_ptr<Director> director_;
    std::unique_ptr<States> states_;
    std::unique_ptr<FrameCache> cache_;
    std::vector<std::string> warnings_;
    double firstTime_ = 0.0;
    bool started_ = false;
    std::optional<FrameClock> timeline_;
    std::size_t budget_ = FrameCache::defaultBudget;
    bool recording_ = false;
    Drawing drawing_;
    std::vector<std::uint8_t> initialState_;
    bool keepInitial_ = false;
};

}  // namespace spring::host
