#pragma once
// A shot as every front end holds it, made from its definition (ShotDef): the plug-in library
// loaded, its controls served from the user's settings, its session started, its frames drawn
// on its clock, its states saved and restored and, on a cached clock, its timeline's cache.
// render, view, controls, the wedge's plan, the background re-bake, Python and the benchmarks
// all start a shot through this one object, the same way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/session/controls.h"
#include "host/session/drawing_record.h"
#include "host/session/plugin_loader.h"
#include "host/session/plugin_session.h"
#include "host/shot/shot_def.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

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

/// A state the plug-in would not take back (its loadState returned 0); nothing changed.
struct StateRefused : HostError {
    using HostError::HostError;
};

class Director;

class Shot {
public:
    /// Loads the plug-in `def` names and finds its exports; its controls will be served from
    /// the settings, and so will the host's directing parameters, which join the table. Nothing
    /// of the plug-in runs yet. Throws HostError.
    explicit Shot(ShotDef def);
    ~Shot();
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    /// The one start of a shot: patchControl, assignID and init with the clock at the first
    /// frame's time, so that the settings in force then hold for what init reads; the settings
    /// checked against the controls the plug-in registered, their warnings to the definition's
    /// sink; when the directing or a host parameter asks for it, the director in every step from
    /// here (the plug-in's setStepHook), its part in every state saved; the state init left kept
    /// where asked; on a cached clock its timeline's cache, empty.
    /// Throws InputError for a setting that names no control, HostError for a file's.
    void start();

    const ShotDef& def() const { return def_; }
    /// The shot's frames, as its clock gives them.
    std::size_t frames() const { return def_.clock.frames(); }
    /// Frame n as the shot shows it: its host time, and the frame of the timeline it is (on a
    /// cached clock the timeline's frame nearest its time, else n).
    double frameTime(std::size_t n) const;
    std::size_t timelineFrame(std::size_t n) const;
    /// The timeline the shot's frames are shown on: on a cached clock frames at the shot's rate
    /// up to its latest time; else the clock itself.
    const FrameClock& timeline() const { return timeline_.timeline; }

    /// The shot's frame n drawn inside `view` as its clock gives it: at its host time as given,
    /// or shown from the cached timeline.
    void drawFrame(std::size_t n, const FrameView& view);
    /// The plug-in redrawn at host time `t` as it is given (the shot's frame `index`, for
    /// messages), inside `view`. Throws HostError, in one line, when the director's guard
    /// stopped the shot in it.
    void drawAtTime(double t, long index, const FrameView& view);
    /// Timeline frame n inside `view`: restored when it is cached, else simulated on to it by
    /// redraws nobody sees. Needs a cached clock.
    void showTimelineFrame(std::size_t n, const FrameView& view);

    /// The cache of the timeline; null on a raw clock.
    FrameCache* cache() { return cache_.get(); }
    const FrameCache* cache() const { return cache_.get(); }
    /// One line for the user about a full cache.
    std::string cacheFullNote() const;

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
    /// Back to the state init left (kept with keepInitialState), as if just started: the
    /// timeline's cache starts empty.
    void backToStart();

    /// Back to the first frame: restored from the cache, or, for a plug-in that cannot
    /// rewind, the library loaded afresh.
    void restart();
    /// The library loaded afresh (a second init would not reset all of a ball) and started
    /// again with the controls as they stand; the timeline's cache starts empty.
    void reload();
    /// A fresh shot with new settings on a new clock at `rate`, as a render of them is. The
    /// settings are checked against the controls as registered first: for one that names no
    /// control it throws, with the shot as it was.
    void reload(std::vector<Setting> settings, const FrameRate& rate, FrameClock clock);

    const std::string& pluginPath() const { return def_.plugin; }
    PluginLibrary& plugin() { return *plugin_; }
    const PluginLibrary& plugin() const { return *plugin_; }
    ControlTable& controls() { return *controls_; }
    const ControlTable& controls() const { return *controls_; }
    const std::string& modelName() const { return session_->modelName(); }
    /// The controls init read: a change of one of these takes a fresh shot.
    const std::vector<std::int32_t>& readByInit() const { return session_->readByInit(); }
    /// The director at work in every step; null when nothing directs the shot.
    Director* director() { return director_.get(); }
    /// The host time of the last redraw (of the first frame before any).
    double time() const { return session_ ? session_->time() : timeline_.timeline.times.front(); }
    /// The plug-in's redraws since it started, seen or not.
    std::size_t redraws() const { return session_ ? session_->redraws() : 0; }
    /// The plug-in's state as init left it, before the first redraw, when kept: where the
    /// whole shot is simulated anew from.
    const std::vector<std::uint8_t>& initialState() const { return initialState_; }

private:
    class States;
    void open();
    void close();
    void makeCache();
    void startDirecting();
    /// The plug-in's state with the director's part after it.
    void savedState(std::vector<std::uint8_t>& state);
    /// Both parts taken back, the plug-in's first; false when either is refused (nothing changed).
    bool loadedState(const std::vector<std::uint8_t>& state);

    ShotDef def_;
    TimelineFrames timeline_;  ///< the timeline and the frame of it each of the clock's shows
    std::unique_ptr<ControlTable> controls_;
    std::unique_ptr<PluginLibrary> plugin_;
    std::unique_ptr<PluginSession> session_;
    std::unique_ptr<Director> director_;
    std::unique_ptr<States> states_;
    std::unique_ptr<FrameCache> cache_;
    bool started_ = false;
    bool recording_ = false;
    Drawing drawing_;
    std::vector<std::uint8_t> initialState_;
};

}  // namespace spring::host
