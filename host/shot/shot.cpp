#include "host/shot/shot.h"

#include <algorithm>

#include "host/base/host_error.h"
#include "host/base/resources.h"

namespace spring::host {

/// The session as the timeline's cache drives it: its states out and in, and the redraws
/// nobody sees on the way to a frame.
class Shot::States final : public FrameCache::Simulation {
public:
    explicit States(PluginSession& session) : session_(session) {}
    bool rewinds() const override { return session_.rewinds(); }
    std::size_t stateSize() override { return session_.stateSize(); }
    void save(std::vector<std::uint8_t>& state) override { session_.saveState(state); }
    void load(const std::vector<std::uint8_t>& state) override {
        if (!session_.loadState(state))
            throw HostError("plug-in '" + session_.plugin().path() +
                            "' refused a state it saved itself (loadState returned 0)");
    }
    void redraw(double t, std::size_t frame) override { session_.frame(t, static_cast<long>(frame)); }

private:
    PluginSession& session_;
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
    plugin_ = std::make_unique<PluginLibrary>(def_.plugin, def_.instance);
}

Shot::~Shot() { close(); }

void Shot::start() {
    session_ = std::make_unique<PluginSession>(*plugin_, *controls_);
    states_ = std::make_unique<States>(*session_);
    session_->start(timeline_.timeline.times.front());
    started_ = true;
    const WarningSink& sink = def_.warnings;
    for (const std::string& warning : controls_->checkSettings()) {
        if (sink)
            sink(warning);
        else
            warn(warning);
    }
    initialState_.clear();
    if (def_.keepInitialState && rewinds()) session_->saveState(initialState_);
    makeCache();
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

double Shot::frameTime(std::size_t n) const {
    return def_.mode == ClockMode::cached ? timeline_.timeline.times[timeline_.shown[n]] : def_.clock.times[n];
}

std::size_t Shot::timelineFrame(std::size_t n) const {
    return def_.mode == ClockMode::cached ? timeline_.shown[n] : n;
}

void Shot::drawFrame(std::size_t n, const FrameView& view) {
    if (def_.mode == ClockMode::cached)
        showTimelineFrame(timeline_.shown[n], view);
    else
        drawAtTime(def_.clock.times[n], static_cast<long>(n), view);
}

void Shot::drawAtTime(double t, long index, const FrameView& view) {
    if (recording_) startRecording();
    view.begin();
    session_->frame(t, index);
    view.end();
    if (recording_) drawing_ = stopRecording();
}

void Shot::showTimelineFrame(std::size_t n, const FrameView& view) {
    if (!cache_) throw HostError("a shot shows timeline frames on a cached clock");
    cache_->show(n, [&](double t, std::size_t frame) { drawAtTime(t, static_cast<long>(frame), view); });
}

std::string Shot::cacheFullNote() const { return cache_ ? cache_->fullNote(def_.cacheBudgetShownAs) : ""; }

std::vector<std::uint8_t> Shot::saveState() {
    std::vector<std::uint8_t> state;
    session_->saveState(state);
    return state;
}

void Shot::loadState(const std::vector<std::uint8_t>& state) {
    if (!session_->loadState(state))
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
    check.checkSettings();
    close();
    controls_ = std::make_unique<ControlTable>(settings);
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
    states_.reset();
    session_.reset();
    plugin_.reset();
}

}  // namespace spring::host
