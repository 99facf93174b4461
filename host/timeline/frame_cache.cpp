#include "host/timeline/frame_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/number_format.h"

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
        // The draw below redraws on top of the restored state, so the next uncached frame starts
        // from the saved copy instead.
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
    // With frames 0 to 9 cached, last is 9. Asked for frame 15 with the plug-in at 12, the loop
    // redraws 13 and 14 and draw steps to 15; with it at 5, state 9 is loaded and the loop runs
    // from 10.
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
    // stateSize() may answer 0 for unknown, so the budget is checked again with the size actually
    // saved.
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

void FrameCache::truncate(std::size_t frames) {
    // truncate(5) drops frame 5 too, hence >= here; dropAfter(5) keeps it and compares with >.
    if (live_ && *live_ >= static_cast<long>(frames)) live_.reset();
    if (states_.size() <= frames) return;
    for (std::size_t k = frames; k < states_.size(); ++k) bytes_ -= states_[k].size();
    states_.resize(frames);
    full_ = false;
}

bool FrameCache::adopt(std::size_t n, std::vector<std::uint8_t> state) {
    if (n != states_.size() || n >= timeline_.frames() || full_) return false;
    if (n > 0 && bytes_ + state.size() > budget_) {
        full_ = true;
        return false;
    }
    bytes_ += state.size();
    states_.push_back(std::move(state));
    return true;
}

std::string FrameCache::fullNote(const std::string& budgetShownAs) const {
    return "the frame cache is full at frames 0 to " + std::to_string(states_.size() - 1) + " (" +
           bytesText(bytes_) + ", " + budgetShownAs + " " + bytesText(budget_) +
           "): later frames are simulated again whenever the timeline comes back to them";
}

TimelineFrames onTimeline(const FrameClock& clock, const FrameRate& rate) {
    TimelineFrames frames;
    std::size_t last = 0;
    bool inTurn = true;  // frame n shows timeline frame n, each once
    for (double t : clock.times) {
        const double nearest = std::round(std::max(0.0, t) * rate.fps);
        if (!(nearest < static_cast<double>(maxFrames)))
            throw HostError("time " + shortest(t) + " lies past the longest timeline, " + std::to_string(maxFrames) + " frames");
        inTurn = inTurn && static_cast<std::size_t>(nearest) == frames.shown.size();
        frames.shown.push_back(static_cast<std::size_t>(nearest));
        last = std::max(last, frames.shown.back());
    }
    frames.timeline = rate.clock(last + 1);
    // A clock at the rate is its own timeline: shared rather than held twice.
    if (inTurn && frames.timeline.times == clock.times) {
        frames.timeline = clock;
        frames.shown.clear();
    }
    return frames;
}

}  // namespace spring::host
