/*
 * Holds a plug-in's library, controls, session and frame cache together and rebuilds them in the
 * right order. Each layer refers to the one beneath: the session to library and controls, States
 * to the session, the cache to States. start() and keepTimeline() build upwards, close() takes
 * down from the top, and open() repeats the building from the remembered path, first time,
 * timeline and budget. Frames are drawn through draw(), directly or by way of show() and the
 * cache.
 */
#include "host/shot/shot.h"

#include "host/base/host_error.h"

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
    // For the frames on the way to the one asked for: no view is put around them and nothing is
    // recorded.
    void redraw(double t, std::size_t frame) override { session_.frame(t, static_cast<long>(frame)); }

private:
    PluginSession& session_;
};

Shot::Shot(std::string plugin, std::vector<Setting> settings, PluginLibrary::Instance instance)
    : path_(std::move(plugin)), instance_(instance), controls_(std::make_unique<ControlTable>(std::move(settings))) {
    plugin_ = std::make_unique<PluginLibrary>(path_, instance_);
}

Shot::~Shot() { close(); }

void Shot::start(double firstTime) {
    firstTime_ = firstTime;
    session_ = std::make_unique<PluginSession>(*plugin_, *controls_);
    states_ = std::make_unique<States>(*session_);
    session_->start(firstTime);
    started_ = true;
    // The plug-in registers its controls while the session starts, so the settings have nothing to
    // be checked against before this.
    warnings_ = controls_->checkSettings();
    initialState_.clear();
    if (keepInitial_) session_->saveState(initialState_);
}

void Shot::keepTimeline(FrameClock timeline, std::size_t budget) {
    if (!session_) throw HostError("a shot keeps its timeline once it has started");
    // A copy stays here with the budget, because open() makes the cache anew from them after a
    // reload.
    timeline_ = timeline;
    budget_ = budget;
    cache_ = std::make_unique<FrameCache>(*states_, std::move(timeline), budget);
}

void Shot::draw(double t, long index, const FrameView& view) {
    if (recording_) startRecording();
    view.begin();
    session_->frame(t, index);
    view.end();
    if (recording_) drawing_ = stopRecording();
}

void Shot::show(std::size_t n, const FrameView& view) {
    if (!cache_) throw HostError("a shot shows timeline frames once it keeps its timeline");
    // The cache restores or simulates up to frame n and calls back for the redraw that is seen,
    // which goes through draw() and so is recorded if asked.
    cache_->show(n, [&](double t, std::size_t frame) { draw(t, static_cast<long>(frame), view); });
}

std::vector<std::uint8_t> Shot::saveState() {
    std::vector<std::uint8_t> state;
    session_->saveState(state);
    return state;
}

void Shot::loadState(const std::vector<std::uint8_t>& state) {
    if (!session_->loadState(state))
        throw StateRefused("plug-in '" + path_ + "' refused the state (" + std::to_string(state.size()) +
                        " bytes): loadState returned 0");
    // After the plug-in has accepted, so a refused state leaves the cache as it was.
    if (cache_) cache_->stateChanged();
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

void Shot::reload(std::vector<Setting> settings, FrameClock timeline) {
    // Checked against the controls as registered before anything changes.
    ControlTable check(settings);
    // A scratch table stands in for the one a new session would fill, so a setting that names no
    // control throws while the running shot is still whole.
    for (const Control& c : controls_->controls()) check.add(c.index, c.label.c_str(), c.min, c.max, c.step, c.defaultValue);
    check.checkSettings();
    close();
    controls_ = std::make_unique<ControlTable>(std::move(settings));
    // Without a kept timeline the new one is ignored and the first time stays. Otherwise it needs
    // at least one time, as its first becomes the clock for init.
    if (timeline_) timeline_ = std::move(timeline), firstTime_ = timeline_->times.front();
    open();
}

void Shot::open() {
    plugin_ = std::make_unique<PluginLibrary>(path_, instance_);
    // A shot that was not started gets its library back and no session.
    if (!started_) return;
    start(firstTime_);
    if (timeline_) cache_ = std::make_unique<FrameCache>(*states_, *timeline_, budget_);
}

void Shot::close() {
    // From the top down, as each refers to the next. The controls stay, which is how a plain
    // reload() keeps their values.
    cache_.reset();
    states_.reset();
    session_.reset();
    plugin_.reset();
}

}  // namespace spring::host
