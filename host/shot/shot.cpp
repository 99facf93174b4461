#include "host/shot/shot.h"

#include "host/base/host_error.h"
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

}  // namespace

Shot::Shot(ShotDef def)
    : def_(std::move(def)),
      timeline_(def_.mode == ClockMode::cached ? onTimeline(def_.clock, def_.rate) : asGiven(def_.clock)),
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
    for (const std::string& warning : controls_->checkSettings()) {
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
    if (def_.mode == ClockMode::cached)
        cache_ = std::make_unique<FrameCache>(*states_, timeline_.timeline, def_.cacheBudget);
}

double Shot::frameTime(std::size_t n) const {
    return def_.mode == ClockMode::cached ? timeline_.timeline.times[timeline_.at(n)] : def_.clock.times[n];
}

std::size_t Shot::timelineFrame(std::size_t n) const {
    return def_.mode == ClockMode::cached ? timeline_.at(n) : n;
}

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
    if (!rewinds()) reload();
}

void Shot::reload() {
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
    timeline_ = def_.mode == ClockMode::cached ? onTimeline(def_.clock, def_.rate) : asGiven(def_.clock);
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
