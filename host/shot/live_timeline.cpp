#include "host/shot/live_timeline.h"

#include <malloc.h>

#include <algorithm>

#include "host/base/host_error.h"

namespace spring::host {

ControlChange firstDifference(const ControlTable& before, const ControlTable& after, const std::vector<double>& frames,
                              const std::vector<std::int32_t>& readByInit) {
    ControlChange change{frames.size(), false};
    // The controls, then the host's parameters, as they stand in the table (not copied: this
    // runs at every refresh of a drag).
    for (const std::vector<Control>* rows : {&after.controls(), &after.parameters()}) {
        for (const Control& c : *rows) {
            const bool init = std::find(readByInit.begin(), readByInit.end(), c.index) != readByInit.end();
            for (std::size_t n = 0; n < change.first; ++n) {
                // Compared as served: bit for bit (a NaN served twice is no change).
                const double a = before.valueAt(c.index, frames[n]), b = after.valueAt(c.index, frames[n]);
                if (a == b || (a != a && b != b)) continue;
                change.first = n;
                break;
            }
            if (init && !frames.empty()) {
                const double a = before.valueAt(c.index, frames.front()), b = after.valueAt(c.index, frames.front());
                change.initRead = change.initRead || !(a == b || (a != a && b != b));
            }
        }
    }
    return change;
}

namespace {

/// The shot's timeline as the background simulates it: every frame drawn as given, from its
/// first, on a copy of the library of its own; the controls are handed over with each run.
ShotDef inBackground(const Shot& shot) {
    ShotDef def = shot.def();
    def.settings.clear();
    def.clock = shot.timeline();
    def.mode = ClockMode::raw;
    def.instance = PluginLibrary::Instance::own;
    def.keepInitialState = true;
    def.warnings = [](const std::string&) {};
    return def;
}

}  // namespace

LiveTimeline::LiveTimeline(Shot& shot)
    : shot_(shot), cache_(*shot.cache()), rebake_(inBackground(shot)), initial_(shot.initialState()) {
    if (initial_.empty()) throw HostError("the shot keeps no initial state to simulate it anew from");
    restart(0, false);
}

std::size_t LiveTimeline::changed(const ControlTable& before) {
    const ControlChange change =
        firstDifference(before, shot_.controls(), cache_.timeline().times, shot_.readByInit());
    if (change.initRead) {
        restart(0, true);
        return 0;
    }
    // Equal to the frame count when nothing differs, and then the run under way goes on. Otherwise
    // the restart may lie before the change: with 120 frames in and a change at 200, it is at 120,
    // since the run that was to make 120 to 199 is replaced.
    if (change.first >= cache_.timeline().frames()) return change.first;
    // What was simulated before the change's first frame still holds, whoever made it.
    restart(std::min(change.first, cache_.cachedFrames()), false);
    return from_;
}

void LiveTimeline::restart(std::size_t first, bool fresh) {
    from_ = first;
    cache_.truncate(first);
    facts_.resize(std::min(facts_.size(), first));
    std::vector<std::uint8_t> start = first == 0 ? initial_ : cache_.state(first - 1);
    // The background makes no more than the cache can take: on a long shot it would otherwise
    // hold every frame's state until they are taken.
    const std::size_t room = cache_.budget() - std::min(cache_.bytes(), cache_.budget());
    run_ = rebake_.start(first, shot_.controls(), std::move(start), fresh, room);
    baking_ = true;
}

void LiveTimeline::update() {
    if (!baking_) return;
    Rebake::Batch batch = rebake_.take();
    if (batch.run != run_) return;
    if (!batch.error.empty()) {
        baking_ = false;
        throw HostError(batch.error);
    }
    if (!batch.initial.empty()) initial_ = std::move(batch.initial);
    // Room for a long batch at once, rather than twice the facts for a moment as they grow.
    if (const std::size_t wanted = facts_.size() + batch.frames.size(); wanted > facts_.capacity())
        facts_.reserve(std::max(wanted, 2 * facts_.capacity()));
    // Each frame leaves the batch as it is taken in, and the pages it held go back every so many
    // frames: a whole shot's batch, taken at once, would otherwise be held beside its facts.
    constexpr std::size_t returnEvery = 8192;
    for (std::size_t n = batch.first; !batch.frames.empty(); ++n) {
        Rebake::Frame frame = std::move(batch.frames.front());
        batch.frames.pop_front();
        if (!cache_.adopt(n, std::move(frame.state))) {
            // Full: the rest is simulated in the window again as it is shown.
            baking_ = false;
            break;
        }
        facts_.resize(n);
        facts_.push_back(std::move(frame.facts));
        if (n > 0) markHeldAtWall(facts_[n - 1], facts_[n]);
        if ((n - batch.first + 1) % returnEvery == 0) malloc_trim(0);
    }
    if (batch.done) baking_ = false;
}

bool LiveTimeline::finish(std::chrono::milliseconds timeout) {
    if (baking_ && rebake_.waitIdle(timeout)) update();
    // After a timeout this still takes in the frames made so far; after a finished run it returns
    // at once.
    update();
    return !baking_;
}

std::optional<std::size_t> LiveTimeline::shown(std::size_t n) const {
    const std::size_t cached = cache_.cachedFrames();
    // With 120 frames in and the playhead at 200, frame 119 is shown while the run lasts, and 200
    // itself once it has ended.
    if (n < cached || !baking_) return n;
    if (cached == 0) return std::nullopt;
    return cached - 1;
}

bool LiveTimeline::baking() const { return baking_; }

std::size_t LiveTimeline::baked() const { return cache_.cachedFrames(); }

}  // namespace spring::host
