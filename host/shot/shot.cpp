#include "host/shot/shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/base/resources.h"
#include "host/direct/director.h"
#include "host/direct/directing_parameters.h"
#include "host/session/particle_snapshot.h"
#include "host/session/plugin_guard.h"

namespace spring::host {

/// The shot as the timeline's cache drives it: its states out and in (the director's part
/// with them), and the redraws nobody sees on the way to a frame.
class Shot::States final : public FrameCache::Simulation {
public:
    explicit States(Shot& shot) : shot_(shot) {}
    bool rewinds() const override { return shot_.rewinds(); }
    std::size_t stateSize() override {
        return shot_.session_->stateSize() + (shot_.director_ ? shot_.director_->stateSize() : 0);
    }
    void save(std::vector<std::uint8_t>& state) override { shot_.savedState(state); }
    void load(const std::vector<std::uint8_t>& state) override {
        if (!shot_.loadedState(state))
            throw HostError("plug-in '" + shot_.def_.plugin + "' refused a state it saved itself (loadState returned 0)");
    }
    void redraw(double t, std::size_t frame) override {
        shot_.session_->frame(t, static_cast<long>(frame));
        if (shot_.director_ && shot_.director_->failed()) throw HostError(shot_.director_->failure(static_cast<long>(frame)));
    }

private:
    Shot& shot_;
};

namespace {

/// The clock as a raw shot shows it: each frame on its own time.
TimelineFrames asGiven(const FrameClock& clock) {
    TimelineFrames frames;
    frames.timeline = clock;
    return frames;
}

/// The timeline the shot `def` shows its frames on: its clock's own on a raw clock.
TimelineFrames timelineOf(const ShotDef& def) {
    return def.mode == ClockMode::cached ? onTimeline(def.clock, def.rate) : asGiven(def.clock);
}

/// A time to the millisecond, as a message shows it: "4.983", "0.15".
std::string millis(double t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", t);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown == "-0" ? "0" : shown;
}

/// "the shot is 300 frames, 0 to 4.983 s".
std::string lengthOf(const FrameClock& clock, double first, double last) {
    return "the shot is " + std::to_string(clock.frames()) + (clock.frames() == 1 ? " frame" : " frames") + ", " +
           millis(first) + " to " + millis(last) + " s";
}

/// Whether the key at `time` of `control`, outside the shot's times `low` to `high`, still
/// shapes its frames: a ramp toward it from a key before the end, or from it to a key at or
/// after the start.
bool shapesTheShot(const Control& control, double time, double low, double high) {
    const std::vector<Key>& keys = control.keys;
    const auto at = std::find_if(keys.begin(), keys.end(), [time](const Key& k) { return k.time == time; });
    if (at == keys.end()) return false;
    if (time > high) return at != keys.begin() && (at - 1)->time <= high && (at - 1)->interpolation != Interpolation::step;
    return at + 1 != keys.end() && (at + 1)->time >= low && at->interpolation != Interpolation::step;
}

/// Warnings for the keys the shot's frames never come to: after its last time, or before its
/// first, unless a ramp through the shot runs to or from them. A key typed in whole seconds
/// where a frame of the shot would fit was most likely meant as that frame.
std::vector<std::string> keysOutside(const ShotDef& def, const ControlTable& controls) {
    std::vector<std::string> warnings;
    const std::vector<double>& times = def.clock.times;
    if (times.empty()) return warnings;
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    for (const Setting& s : def.settings) {
        if (!s.problem.empty() || std::isinf(s.from) || (s.from >= *low && s.from <= *high)) continue;
        const Control* control = controls.control(s.key);
        if (control && shapesTheShot(*control, s.from, *low, *high)) continue;
        const std::string at = s.frame >= 0 ? "frame " + std::to_string(s.frame) + " (" + millis(s.from) + " s)"
                                            : shortest(s.from) + " s";
        std::string line = s.origin + ": the key at " + at + " lies " +
                           (s.from > *high ? "after the shot's end" : "before the shot's start") + "; " +
                           lengthOf(def.clock, *low, *high);
        const double frame = s.from;
        if (s.frame < 0 && frame >= 0 && frame == std::floor(frame) && frame < static_cast<double>(maxFrames)) {
            const double time = def.rate.time(static_cast<std::size_t>(frame));
            if (time >= *low && time <= *high) line += "; did you mean @f" + std::to_string(static_cast<long>(frame)) + "?";
        }
        warnings.push_back(line);
    }
    return warnings;
}

}  // namespace

Shot::Shot(ShotDef def)
    : def_(std::move(def)),
      timeline_(timelineOf(def_)),
      controls_(std::make_unique<ControlTable>(def_.settings)) {
    addDirectingParameters(*controls_, def_.directing.colliders.size());
    plugin_ = std::make_unique<PluginLibrary>(def_.plugin, def_.instance);
}

Shot::~Shot() { close(); }

void Shot::start() {
    session_ = std::make_unique<PluginSession>(*plugin_, *controls_);
    states_ = std::make_unique<States>(*this);
    session_->start(timeline_.timeline.times.front());
    started_ = true;
    const WarningSink& sink = def_.warnings;
    std::vector<std::string> warnings = controls_->checkSettings();
    for (std::string& warning : keysOutside(def_, *controls_)) warnings.push_back(std::move(warning));
    for (const std::string& warning : warnings) {
        if (sink)
            sink(warning);
        else
            warn(warning);
    }
    if (def_.directing.asked() || parametersAsked(*controls_)) startDirecting();
    initialState_.clear();
    if (def_.keepInitialState && rewinds()) savedState(initialState_);
    makeCache();
}

void Shot::startDirecting() {
    const PluginLibrary& plugin = *plugin_;
    if (!plugin.setStepHook || !plugin.getParticleState || !plugin.getBallMesh)
        throw HostError("directing the shot (goals, pins, colliders, the host's parameters) needs the plug-in's exports "
                        "setStepHook, getParticleState and getBallMesh, which '" + def_.plugin + "' lacks some of");
    const std::int32_t count = particleCount(plugin);
    std::vector<double> initial(6 * static_cast<std::size_t>(count));
    callPlugin(def_.plugin, "getParticleState", -1, plugin.getParticleState, initial.data(), 6 * count);
    director_ = std::make_unique<Director>(def_.directing, *controls_, initial, readBallMesh(plugin, count));
    callPlugin(def_.plugin, "setStepHook", -1, plugin.setStepHook, &Director::hook, static_cast<void*>(director_.get()));
}

void Shot::savedState(std::vector<std::uint8_t>& state) {
    session_->saveState(state);
    if (director_) director_->appendState(state);
}

bool Shot::loadedState(const std::vector<std::uint8_t>& state) {
    if (!director_) return session_->loadState(state);
    // The director's part off the end, taken only once the plug-in has taken its own.
    const std::size_t tail = director_->stateTail(state);
    if (tail == 0) return false;
    if (!session_->loadState(std::vector<std::uint8_t>(state.begin(), state.end() - static_cast<std::ptrdiff_t>(tail))))
        return false;
    director_->loadTail(state.data() + state.size() - tail);
    return true;
}

void Shot::makeCache() {
    cache_.reset();
    if (def_.mode != ClockMode::cached) return;
    // What the cache may come to hold, the plug-in's state a frame up to its budget, before
    // the first frame is simulated.
    const std::size_t frames = timeline_.timeline.frames(), state = states_->rewinds() ? states_->stateSize() : 0;
    const std::uint64_t most = std::min<std::uint64_t>(def_.cacheBudget, static_cast<std::uint64_t>(frames) * state);
    requireMemory(most,
                  def_.cacheBudgetShownAs + ": the cached clock's " + std::to_string(frames) + " frames of states of " +
                      std::to_string(state) + " bytes",
                  "give a smaller " + def_.cacheBudgetShownAs);
    cache_ = std::make_unique<FrameCache>(*states_, timeline_.timeline, def_.cacheBudget);
}

// A raw clock is its own timeline, each frame shown once in turn.
double Shot::frameTime(std::size_t n) const { return timeline_.timeline.times[timeline_.at(n)]; }

std::size_t Shot::timelineFrame(std::size_t n) const { return timeline_.at(n); }

void Shot::drawFrame(std::size_t n, const FrameView& view) {
    if (def_.mode == ClockMode::cached)
        showTimelineFrame(timeline_.at(n), view);
    else
        drawAtTime(def_.clock.times[n], static_cast<long>(n), view);
}

void Shot::drawAtTime(double t, long index, const FrameView& view) {
    if (recording_) startRecording();
    view.begin();
    session_->frame(t, index);
    view.end();
    if (recording_) drawing_ = stopRecording();
    if (director_ && director_->failed()) throw HostError(director_->failure(index));
}

void Shot::showTimelineFrame(std::size_t n, const FrameView& view) {
    if (!cache_) throw HostError("a shot shows timeline frames on a cached clock");
    cache_->show(n, [&](double t, std::size_t frame) { drawAtTime(t, static_cast<long>(frame), view); });
}

std::string Shot::cacheFullNote() const { return cache_ ? cache_->fullNote(def_.cacheBudgetShownAs) : ""; }

std::vector<std::uint8_t> Shot::saveState() {
    std::vector<std::uint8_t> state;
    savedState(state);
    return state;
}

void Shot::loadState(const std::vector<std::uint8_t>& state) {
    if (!loadedState(state))
        throw StateRefused("plug-in '" + def_.plugin + "' refused the state (" + std::to_string(state.size()) +
                        " bytes): loadState returned 0");
    if (cache_) cache_->stateChanged();
}

void Shot::backToStart() {
    Shot::loadState(initialState_);
    makeCache();
}

void Shot::restart() {
    // Nothing is done here for a plug-in that rewinds: its first frame comes back when show() is
    // asked for it.
    if (!rewinds()) reload();
}

void Shot::reload() {
    // Let go first: while the old library is still loaded, the platform may hand out the same
    // module again, its globals unchanged.
    close();
    open();
}

void Shot::reload(std::vector<Setting> settings, const FrameRate& rate, FrameClock clock) {
    // Checked against the controls as registered before anything changes.
    ControlTable check(settings);
    for (const Control& c : controls_->controls()) check.add(c.index, c.label.c_str(), c.min, c.max, c.step, c.defaultValue);
    addDirectingParameters(check, def_.directing.colliders.size());
    check.checkSettings();
    close();
    controls_ = std::make_unique<ControlTable>(settings);
    addDirectingParameters(*controls_, def_.directing.colliders.size());
    def_.settings = std::move(settings);
    def_.rate = rate;
    def_.clock = std::move(clock);
    timeline_ = timelineOf(def_);
    open();
}

void Shot::open() {
    plugin_ = std::make_unique<PluginLibrary>(def_.plugin, def_.instance);
    if (started_) start();
}

void Shot::close() {
    cache_.reset();
    if (director_ && plugin_) {
        // The plug-in keeps its hook beyond the shot, which may share its library with another.
        try {
            callPlugin(def_.plugin, "setStepHook", -1, plugin_->setStepHook, nullptr, nullptr);
        } catch (const HostError&) {
            // The run has failed already, or fails now without this.
        }
    }
    director_.reset();
    states_.reset();
    session_.reset();
    plugin_.reset();
}

}  // namespace spring::host
