/*
 * Simulates a shot's frames on a worker thread and hands their states and facts to the caller in
 * batches. start() leaves a job in pending_ and empties made_; work() picks the job up, runJob()
 * draws frame after frame and appends to made_, and take() moves out what is there. One mutex
 * guards these, and the run's number in made_ decides whose results count: a run that no longer
 * finds its own number there stops without adding anything.
 */
#include "host/shot/rebake.h"

#include <GL/gl.h>

#include "host/base/host_error.h"
#include "host/base/resources.h"
#include "host/gl/headless_gl.h"
#include "host/gl/stage.h"
#include "host/shot/shot.h"
#include "host/shot/stage_view.h"

namespace spring::host {

namespace {

/// Frames between two hand-overs of what was drawn to the driver.
constexpr unsigned flushEvery = 256;

}  // namespace

// worker_ is declared last, so the mutex, the conditions and the job slot exist before the thread
// starts to use them.
Rebake::Rebake(ShotDef def) : def_(std::move(def)), worker_(startThread("simulating the shot anew", [this] { work(); })) {}

Rebake::~Rebake() {
    {
        // Set under the lock, or the worker could miss the wake-up between testing its condition
        // and going to sleep. A run under way sees stopping_ after its current frame, so join()
        // may wait that long.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t Rebake::start(std::size_t first, const ControlTable& controls, std::vector<std::uint8_t> state,
                            bool fresh, std::size_t room) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t run = ++runs_;
    pending_ = Job{run, fresh ? 0 : first, controls, std::move(state), fresh, room};
    // Drops the older run's untaken frames, and the new number is what makes that run end at its
    // next check.
    made_ = Batch{};
    made_.run = run;
    made_.first = pending_->first;
    wake_.notify_all();
    return run;
}

Rebake::Batch Rebake::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Batch taken = std::move(made_);
    made_ = Batch{};
    made_.run = taken.run;
    // The next batch goes on where this one ends: first 10 with 5 frames taken gives 15.
    made_.first = taken.first + taken.frames.size();
    made_.done = taken.done;
    return taken;
}

bool Rebake::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty pending_ is not enough: the worker clears it as it begins the run.
    return !pending_ && (runs_ == 0 || made_.done);
}

bool Rebake::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, timeout, [this] { return !pending_ && (runs_ == 0 || made_.done); });
}

void Rebake::work() {
    std::unique_ptr<Shot> owned;
    std::unique_ptr<FactReader> facts;
    std::string broken;  // the worker's own set-up failed: every run says so
    std::optional<HeadlessGL> gl;
    std::optional<Stage> stage;
    try {
        gl.emplace(1, 1, 0, HeadlessGL::Rasteriser::callingThread);
        stage.emplace();
    } catch (const std::exception& e) {
        broken = std::string("cannot simulate in the background: ") + e.what();
    }
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_) return;
            // Moved out so that the run goes on without the lock, and start() can leave another
            // job meanwhile.
            job = std::move(*pending_);
            pending_.reset();
        }
        if (!broken.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (made_.run == job.run) made_.done = true, made_.error = broken;
            ended_.notify_all();
            continue;
        }
        try {
            // The camera the viewer starts with: the placements the plug-in captures are its.
            const UnseenView view(*stage, OrbitCamera().view(), def_.width, def_.height, *gl, flushEvery);
            runJob(job, owned, facts, view);
        } catch (const std::exception& e) {
            // The next run starts the library afresh: nothing is known of its state now.
            owned.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            if (made_.run == job.run) made_.done = true, made_.error = e.what();
            ended_.notify_all();
        }
    }
}

void Rebake::runJob(Job& job, std::unique_ptr<Shot>& owned, std::unique_ptr<FactReader>& facts, const FrameView& view) {
    std::vector<std::uint8_t> initial;
    if (job.fresh || !owned) {
        owned = std::make_unique<Shot>(def_);
        owned->controls() = job.controls;
        owned->start();
        owned->recordDrawing(true);
        initial = owned->initialState();
        // The surface's lengths at rest come from frame 0, which a fresh library's first run makes.
        facts = std::make_unique<FactReader>(owned->plugin());
    } else {
        owned->controls() = job.controls;
    }
    // Needed too when the library was just started after a failed run: the job's state then
    // replaces what init left.
    if (!job.fresh) owned->loadState(job.state);
    Shot* shot = owned.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (made_.run != job.run) return;
        if (job.fresh) made_.initial = initial;
    }
    const std::size_t frames = def_.clock.frames();
    std::size_t handed = 0;  // bytes of the states made, as the cache counts them
    for (std::size_t n = job.first; n < frames; ++n) {
        shot->drawFrame(n, view);
        Frame frame;
        frame.state = shot->saveState();
        frame.facts = facts->read(static_cast<long>(n), shot->drawing(), shot->director(), def_.clock.times[n]);
        handed += frame.state.size();
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock that covers the push, so a replaced run's frame cannot land in the
        // new run's batch.
        if (stopping_ || made_.run != job.run) return;
        made_.frames.push_back(std::move(frame));
        // With room for 100 bytes and states of 40, the third frame makes 120: it is handed over
        // and the run ends.
        if (n > 0 && handed > job.room) break;  // the cache refuses this one: it is full
    }
    glFlush();
    std::lock_guard<std::mutex> lock(mutex_);
    if (made_.run == job.run) made_.done = true;
    ended_.notify_all();
}

}  // namespace spring::host
