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
    void save(std::vector<std::uint8_t>& state) override {
        shot_.session_->saveState(state);
        if (shot_.director_) shot_.director_->appendState(state);
    }
    void load(const std::vector<std::uint8_t>& state) override {
        if (!shot_.loadedState(state))
            throw HostError("plug-in '" + shot_.path_ + "' refused a state it saved itself (loadState returned 0)");
    }
    void redraw(double t, std::size_t frame) override {
        shot_.session_->frame(t, static_cast<long>(frame));
        if (shot_.director_ && shot_.director_->failed()) throw HostError(shot_.director_->failure(static_cast<long>(frame)));
    }

private:
    Shot& shot_;
};

Shot::Shot(std::string plugin, std::vector<Setting> settings, DirectingDef directing, PluginLibrary::Instance instance)
    : path_(std::move(plugin)), directing_(std::move(directing)), instance_(instance),
      controls_(std::make_unique<ControlTable>(std::move(settings))) {
    addDirectingParameters(*controls_, directing_.colliders.size());
    plugin_ = std::make_unique<PluginLibrary>(path_, instance_);
}

Shot::~Shot() { close(); }

void Shot::start(double firstTime) {
    firstTime_ = firstTime;
    session_ = std::make_unique<PluginSession>(*plugin_, *controls_);
    states_ = std::make_unique<States>(*this);
    session_->start(firstTime);
    started_ = true;
    warnings_ = controls_->checkSettings();
    if (directing_.asked() || parametersAsked(*controls_)) startDirecting();
    initialState_.clear();
    if (keepInitial_) initialState_ = savedState();
}

void Shot::startDirecting() {
    const PluginLibrary& plugin = *plugin_;
    if (!plugin.setStepHook || !plugin.getParticleState || !plugin.getBallMesh)
        throw HostError("directing the shot (goals, pins, colliders, the host's parameters) needs the plug-in's exports "
                        "setStepHook, getParticleState and getBallMesh, which '" + path_ + "' lacks some of");
    const std::int32_t count = particleCount(plugin);
    std::vector<double> initial(6 * static_cast<std::size_t>(count));
    callPlugin(path_, "getParticleState", -1, plugin.getParticleState, initial.data(), 6 * count);
    director_ = std::make_unique<Director>(directing_, *controls_, initial, readBallMesh(plugin, count));
    callPlugin(path_, "setStepHook", -1, plugin.setStepHook, &Director::hook, static_cast<void*>(director_.get()));
}

std::vector<std::uint8_t> Shot::savedState() {
    std::vector<std::uint8_t> state;
    session_->saveState(state);
    if (director_) director_->appendState(state);
    return state;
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

void Shot::keepTimeline(FrameClock timeline, std::size_t budget) {
    if (!session_) throw HostError("a shot keeps its timeline once it has started");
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
    if (director_ && director_->failed()) throw HostError(director_->failure(index));
}

void Shot::show(std::size_t n, const FrameView& view) {
    if (!cache_) throw HostError("a shot shows timeline frames once it keeps its timeline");
    cache_->show(n, [&](double t, std::size_t frame) { draw(t, static_cast<long>(frame), view); });
}

std::vector<std::uint8_t> Shot::saveState() { return savedState(); }

void Shot::loadState(const std::vector<std::uint8_t>& state) {
    if (!loadedState(state))
        throw StateRefused("plug-in '" + path_ + "' refused the state (" + std::to_string(state.size()) +
                        " bytes): loadState returned 0");
    if (cache_) cache_->stateChanged();
}

void Shot::restart() {
    if (!rewinds()) reload();
}

void Shot::reload() {
    close();
    open();
}

void Shot::reload(std::vector<Setting> settings, FrameClock timeline) {
    // Checked against the controls as registered before anything changes.
    ControlTable check(settings);
    for (const Control& c : controls_->controls()) check.add(c.index, c.label.c_str(), c.min, c.max, c.step, c.defaultValue);
    addDirectingParameters(check, directing_.colliders.size());
    check.checkSettings();
    close();
    controls_ = std::make_unique<ControlTable>(std::move(settings));
    addDirectingParameters(*controls_, directing_.colliders.size());
    if (timeline_) timeline_ = std::move(timeline), firstTime_ = timeline_->times.front();
    open();
}

void Shot::open() {
    plugin_ = std::make_unique<PluginLibrary>(path_, instance_);
    if (!started_) return;
    start(firstTime_);
    if (timeline_) cache_ = std::make_unique<FrameCache>(*states_, *timeline_, budget_);
}

void Shot::close() {
    cache_.reset();
    if (director_ && plugin_) {
        // The plug-in keeps its hook beyond the shot, which may share its library with another.
        try {
            callPlugin(path_, "setStepHook", -1, plugin_->setStepHook, nullptr, nullptr);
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
