#include "host/timeline/frame_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_error.h"
#include "host/number_format.h"
#include "host/session/plugin_guard.h"
#include "host/session/plugin_session.h"
#include "host/session/state_bounds.h"

namespace spring::host {

FrameCache::FrameCache(Simulation& simulation, FrameClock timeline, std::size_t budget)
    : simulation_(simulation), timeline_(std::move(timeline)), budget_(budget) {
    if (timeline_.frames() == 0) throw HostError("a timeline needs at least one frame");
}

void FrameCache::show(std::size_t n, const std::function<void(double, std::size_t)>& draw) {
    n = std::min(n, timeline_.frames() - 1);
    if (!simulation_.rewinds()) {
        draw(time(n), n);
        return;
    }
    const long frame = static_cast<long>(n);
    if (n < states_.size()) {
        simulation_.load(states_[n]);
        live_ = frame;
        pristine_ = false;
        draw(time(n), n);
        return;
    }
    if (live_ == frame) {  // beyond a full cache, shown again: its time again, no step
        pristine_ = false;
        draw(time(n), n);
        return;
    }
    // Go on from the plug-in's own state when it is the newest there is (frame 0 not yet
    // drawn, the frame just simulated, or a frame past a full cache); else from the last
    // cached frame, restored.
    const long last = static_cast<long>(states_.size()) - 1;
    if (!live_ && states_.empty()) throw HostError("the plug-in's state is lost: nothing is cached to restore");
    long from = last;
    if (live_ && *live_ < frame && (*live_ > last || (*live_ == last && pristine_)))
        from = *live_;
    else
        simulation_.load(states_.back());
    live_.reset();  // should a redraw throw, nothing is known of the state
    for (long m = from + 1; m < frame; ++m) {
        simulation_.redraw(time(static_cast<std::size_t>(m)), static_cast<std::size_t>(m));
        keep(static_cast<std::size_t>(m));
    }
    draw(time(n), n);
    keep(n);
    live_ = frame;
    pristine_ = true;
}

void FrameCache::keep(std::size_t n) {
    if (n != states_.size() || full_) return;
    // The budget before the bytes: a state is only allocated when it fits.
    if (n > 0 && bytes_ + simulation_.stateSize() > budget_) {
        full_ = true;
        return;
    }
    std::vector<std::uint8_t> state;
    simulation_.save(state);
    if (n > 0 && bytes_ + state.size() > budget_) {
        full_ = true;
        return;
    }
    bytes_ += state.size();
    states_.push_back(std::move(state));
}

void FrameCache::dropAfter(std::size_t n) {
    if (live_ && *live_ > static_cast<long>(n)) live_.reset();
    if (states_.size() <= n + 1) return;
    for (std::size_t k = n + 1; k < states_.size(); ++k) bytes_ -= states_[k].size();
    states_.resize(n + 1);
    full_ = false;
}

std::string FrameCache::fullNote() const {
    return "the frame cache is full at frames 0 to " + std::to_string(states_.size() - 1) + " (" +
           bytesText(bytes_) + ", --cache-budget " + bytesText(budget_) +
           "): later frames are simulated again whenever the timeline comes back to them";
}

bool SessionStates::rewinds() const { return session_.plugin().saveState && session_.plugin().loadState; }

std::size_t SessionStates::stateSize() {
    PluginLibrary& plugin = session_.plugin();
    return checkedStateSize(plugin.path(), callPlugin(plugin.path(), "saveState", -1, plugin.saveState, nullptr, 0));
}

void SessionStates::save(std::vector<std::uint8_t>& state) {
    PluginLibrary& plugin = session_.plugin();
    // Asked for its size first, so that the cache holds each state in exactly its bytes.
    const std::size_t size = stateSize();
    state.assign(size, 0);
    const std::int32_t written = callPlugin(plugin.path(), "saveState", -1, plugin.saveState, state.data(),
                                            static_cast<std::int32_t>(size));
    if (written != static_cast<std::int32_t>(size))
        throw HostError("plug-in '" + plugin.path() + "' changed its state's size from " + std::to_string(size) +
                        " to " + std::to_string(written) + " bytes while saving it");
    checkStateLayout(plugin.path(), state);
}

void SessionStates::load(const std::vector<std::uint8_t>& state) {
    PluginLibrary& plugin = session_.plugin();
    if (callPlugin(plugin.path(), "loadState", -1, plugin.loadState, state.data(),
                   static_cast<std::int32_t>(state.size())) != 1)
        throw HostError("plug-in '" + plugin.path() + "' refused a state it saved itself (loadState returned 0)");
}

void SessionStates::redraw(double t, std::size_t frame) { session_.frame(t, static_cast<long>(frame)); }

TimelineFrames onTimeline(const FrameClock& clock, const FrameRate& rate) {
    TimelineFrames frames;
    std::size_t last = 0;
    for (double t : clock.times) {
        const double nearest = std::round(std::max(0.0, t) * rate.fps);
        if (!(nearest < static_cast<double>(maxFrames)))
            throw HostError("time " + shortest(t) + " lies past the longest timeline, " + std::to_string(maxFrames) + " frames");
        frames.shown.push_back(static_cast<std::size_t>(nearest));
        last = std::max(last, frames.shown.back());
    }
    frames.timeline = rate.clock(last + 1);
    return frames;
}

std::string bytesText(std::size_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) value /= 1024.0, ++unit;
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    else
        std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::optional<std::size_t> parseBytes(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 12 || text.size() > digits + 1) return std::nullopt;
    std::size_t value = std::stoull(text.substr(0, digits));
    if (text.size() == digits + 1) {
        const char unit = text.back();
        const int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
        if (shift < 0) return std::nullopt;
        value <<= shift;
    }
    return value;
}

}  // namespace spring::host
