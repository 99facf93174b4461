#include "host/shot/shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/number_format.h"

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

/// Warnings for the keys the shot's frames never come to: after its last time, or before its
/// first. A key typed in whole seconds where a frame of the shot would fit was most likely
/// meant as that frame.
std::vector<std::string> keysOutside(const ShotDef& def) {
    std::vector<std::string> warnings;
    const std::vector<double>& times = def.clock.times;
    if (times.empty()) return warnings;
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    for (const Setting& s : def.settings) {
        if (!s.problem.empty() || std::isinf(s.from) || (s.from >= *low && s.from <= *high)) continue;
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
    std::vector<std::string> warnings = controls_->checkSettings();
    for (std::string& warning : keysOutside(def_)) warnings.push_back(std::move(warning));
    for (const std::string& warning : warnings) {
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
    if (def_.mode == ClockMode::cached)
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
