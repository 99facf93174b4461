#include "python/script_shot.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <cmath>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/option_values.h"
#include "host/direct/directing_parameters.h"
#include "host/gl/headless_gl.h"
#include "host/gl/stage.h"
#include "host/session/particle_snapshot.h"
#include "host/shot/stage_view.h"
#include "host/render/render_job.h"
#include "host/shot/frame_facts.h"
#include "host/wedge/wedge_plan.h"
#include "host/wedge/wedge_run.h"

namespace spring::python {

using host::HostError;
using host::StateRefused;

namespace {

/// The shot that holds the plug-in: one at a time, on the shot thread.
ScriptShot* holder = nullptr;

/// What a stop asked for while a run waits throws at the run's next frame.
struct Stopped {};

/// The one thread every shot's plug-in runs on. The host's sessions belong to the thread that
/// made them (the plug-in calls the host's services back on the thread that calls it, and they
/// carry no context), while a script may call from any thread; and Python runs its signal
/// handlers only on its main thread, which therefore waits rather than draws. Made once a
/// process and left to the process's end, still waiting for work.
class ShotThread {
public:
    ShotThread() { std::thread([this] { serve(); }).detach(); }

    /// Runs `job` there and waits for it, calling `waiting` here at least every 20 ms
    /// meanwhile. What `waiting` throws stops the job at its next frame and is thrown here
    /// once the job has ended; else what the job threw is.
    void run(const std::function<void()>& job, const Waiting& waiting) {
        std::lock_guard<std::mutex> one(callers_);
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &job;
        posted_ = true;
        done_ = finished_ = false;
        error_ = nullptr;
        stop_ = false;
        changed_.notify_all();
        lock.unlock();
        spinFor(finished_);
        lock.lock();
        while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
            if (!waiting) continue;
            lock.unlock();
            try {
                waiting();
            } catch (...) {
                stop_ = true;
                lock.lock();
                changed_.wait(lock, [this] { return done_; });
                throw;
            }
            lock.lock();
        }
        if (error_) std::rethrow_exception(error_);
    }

    /// Throws Stopped once the caller's wait has been stopped: a run's frames call it.
    void stopPoint() const {
        if (stop_.load()) throw Stopped();
    }

private:
    void serve() {
        // A stack of its own for the crash guard's handler, should the plug-in overflow this one.
        static char stack[64 * 1024];
        stack_t alternate{};
        alternate.ss_sp = stack;
        alternate.ss_size = sizeof stack;
        sigaltstack(&alternate, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return job_ != nullptr; });
            const std::function<void()>* job = job_;
            job_ = nullptr;
            posted_ = false;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*job)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            error_ = error;
            done_ = finished_ = true;
            changed_.notify_all();
            lock.unlock();
            spinFor(posted_);
            lock.lock();
        }
    }

    /// An iteration hands over a job a frame: a short spin before sleeping saves most of the
    /// wake-up of a thread that would otherwise sleep at every hand-over.
    static void spinFor(const std::atomic<bool>& flag) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

    std::mutex callers_;  ///< one caller at a time
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
    std::exception_ptr error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> posted_{false}, finished_{false};  ///< job_ set and done_, for the spins
};

ShotThread& shotThread() {
    static ShotThread* kept = new ShotThread;
    return *kept;
}

void onShotThread(const Waiting& waiting, const std::function<void()>& job) { shotThread().run(job, waiting); }
void stopPoint() { shotThread().stopPoint(); }

/// The picture size and camera a render draws its frames under unless told otherwise: a
/// bake's particles are those of the same render, which draws unseen under them.
const host::RenderDef renderDefaults;

/// The unseen frames' surface, made once a process on the shot thread and kept: the first
/// context of a process chooses how Mesa rasterises for every later one, and a bake is
/// fastest rasterised in the drawing thread. It is left to the process's end, when EGL may
/// already have gone. Made current anew for each run, after a picture's context.
struct UnseenStage {
    HeadlessGL gl{1, 1, 0, HeadlessGL::Rasteriser::callingThread};
    host::Stage stage;
};

UnseenStage& unseenStage() {
    static UnseenStage* kept = new UnseenStage;
    kept->gl.makeCurrent();
    return *kept;
}

// The saved shot: a magic and a version, the frame its iteration gives next, the plug-in's
// state as it saved it, and a CRC-32 of everything before. Little-endian.
constexpr char blobMagic[8] = {'S', 'P', 'R', 'S', 'H', 'O', 'T', '\0'};
constexpr std::uint32_t blobVersion = 1;
constexpr std::size_t blobHead = 8 + 4 + 8 + 4;  // magic, version, frame, state size
constexpr std::size_t blobTail = 4;

void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::uint64_t getLittle(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value |= static_cast<std::uint64_t>(in[k]) << (8 * k);
    return value;
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    for (std::size_t done = 0; done < size;) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
        crc = crc32(crc, data + done, chunk);
        done += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

/// Faults in the pages under buffers' reserved room from a thread of its own, beside the
/// frames: a long bake's arrays (tens of megabytes) would otherwise fault in 4 KiB at a time in
/// the drawing thread (BENCHMARKS.md, bakes). Populating changes no byte, so the frames may be written
/// meanwhile; a kernel that cannot (before Linux 5.14) just leaves the faults to the drawing.
class Populate {
public:
    explicit Populate(std::initializer_list<std::vector<double>*> buffers) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        std::vector<std::pair<void*, std::size_t>> ranges;
        for (const std::vector<double>* v : buffers) {
            const auto begin = (reinterpret_cast<std::uintptr_t>(v->data()) + page - 1) & ~(page - 1);
            const auto end = reinterpret_cast<std::uintptr_t>(v->data() + v->capacity()) & ~(page - 1);
            if (end > begin) ranges.emplace_back(reinterpret_cast<void*>(begin), end - begin);
        }
        if (ranges.empty()) return;
        thread_ = std::thread([ranges] {
            for (const auto& [start, size] : ranges) madvise(start, size, MADV_POPULATE_WRITE);
        });
    }
    ~Populate() {
        if (thread_.joinable()) thread_.join();
    }
    Populate(const Populate&) = delete;
    Populate& operator=(const Populate&) = delete;

private:
    std::thread thread_;
};

void appendFrame(Particles& out, const host::ParticleSnapshot& snapshot) {
    for (std::int32_t i = 0; i < snapshot.count; ++i) {
        const double* state = &snapshot.state[6 * static_cast<std::size_t>(i)];
        out.positions.insert(out.positions.end(), state, state + 3);
        out.velocities.insert(out.velocities.end(), state + 3, state + 6);
        const double* placed = &snapshot.placed[3 * static_cast<std::size_t>(i)];
        out.placed.insert(out.placed.end(), placed, placed + 3);
    }
}

}  // namespace

ScriptShot::ScriptShot(host::ShotDef def) : def_(std::move(def)) {
    onShotThread({}, [this] {
        unseenStage();  // before any picture's context: see UnseenStage
        takePlugin();
        open();
        try {
            controls_ = live_->controls().controls();
            modelName_ = live_->modelName();
            rewinds_ = live_->rewinds();
        } catch (...) {
            live_.reset();
            holder = nullptr;
            throw;
        }
    });
}

ScriptShot::~ScriptShot() {
    // The session ends on the thread it began on.
    onShotThread({}, [this] {
        live_.reset();
        if (holder == this) holder = nullptr;
    });
}

void ScriptShot::open() {
    host::ShotDef def = def_;
    // The settings' warnings once, from the first start.
    def.warnings = [this](const std::string& warning) {
        if (!warned_) warnings_.push_back(warning);
    };
    auto shot = std::make_unique<host::Shot>(std::move(def));
    shot->start();
    warned_ = true;
    live_ = std::move(shot);
    liveAt_ = 0;
    holder = this;
}

void ScriptShot::takePlugin() {
    if (holder && holder != this) holder->setAside();
}

void ScriptShot::setAside() {
    if (live_ && next_ > 0 && liveAt_ == next_ && !resume_) {
        if (!rewinds_ && next_ < frames())
            throw HostError("plug-in '" + def_.plugin + "' cannot keep two shots apart (it lacks the exports "
                            "saveState and loadState), and another Shot stands at frame " + std::to_string(next_) +
                            " of its iteration: close() or restart() that one first");
        if (rewinds_) resume_ = pluginState();
    }
    live_.reset();
    holder = nullptr;
}

void ScriptShot::keepPlace() {
    if (!live_ || next_ == 0 || liveAt_ != next_ || resume_) return;
    if (rewinds_)
        resume_ = pluginState();
    else if (next_ < frames())
        next_ = 0;  // the place cannot be kept: the iteration starts again
}

void ScriptShot::letGo() {
    keepPlace();
    live_.reset();
    holder = nullptr;
}

host::Shot& ScriptShot::fresh() {
    takePlugin();
    if (live_ && liveAt_ == 0) return *live_;
    letGo();
    open();
    return *live_;
}

host::Shot& ScriptShot::atIteration() {
    takePlugin();
    if (live_ && liveAt_ == next_) return *live_;
    if (next_ == 0) return fresh();
    if (!resume_) throw HostError("the shot lost its place at frame " + std::to_string(next_));
    live_.reset();
    holder = nullptr;
    open();
    try {
        live_->loadState(*resume_);
    } catch (const StateRefused& e) {
        live_.reset();
        holder = nullptr;
        throw HostError(std::string(e.what()) + ", a state it saved itself");
    }
    liveAt_ = next_;
    return *live_;
}

std::vector<std::uint8_t> ScriptShot::pluginState() { return live_->saveState(); }

Particles ScriptShot::bake(const Waiting& waiting) {
    Particles out;
    onShotThread(waiting, [&] {
        host::Shot& shot = fresh();
        shot.plugin().requireStateExports("bake()");
        const UnseenStage& unseen = unseenStage();
        const host::UnseenView view(unseen.stage, renderDefaults.camera, renderDefaults.shot.width,
                                    renderDefaults.shot.height, unseen.gl);
        const host::PluginLibrary& plugin = shot.plugin();
        out.frames = frames();
        out.times = def_.clock.times;
        out.count = host::particleCount(plugin);
        const std::size_t numbers = 3 * static_cast<std::size_t>(out.count) * out.frames;
        out.positions.reserve(numbers);
        out.velocities.reserve(numbers);
        out.placed.reserve(numbers);
        const Populate populate({&out.positions, &out.velocities, &out.placed});
        host::ParticleSnapshot snapshot;
        // What the shot did, read as the events file reads it: from the particles and the
        // drawing library's boxes of every frame.
        host::EventReader events(host::surfaceParticles(host::ballSurface(plugin)));
        shot.recordDrawing(true);
        for (std::size_t n = 0; n < out.frames; ++n) {
            stopPoint();
            liveAt_ = dirty;
            shot.drawAtTime(out.times[n], static_cast<long>(n), view);
            liveAt_ = n + 1;
            snapshot.capture(plugin, static_cast<long>(n));
            if (snapshot.count != out.count)
                throw HostError("plug-in '" + def_.plugin + "' had " + std::to_string(out.count) +
                                " particles before the first frame and " + std::to_string(snapshot.count) +
                                " at frame " + std::to_string(n) + "; a bake holds the same number every frame");
            appendFrame(out, snapshot);
            events.read(out.times[n], snapshot.placed.data(), snapshot.count, shot.drawing().boxes);
        }
        shot.recordDrawing(false);
        out.events = events.events();
        out.scenery = events.scenery();
        for (const host::Control& c : shot.controls().controls()) {
            std::vector<double> values;
            values.reserve(out.frames);
            for (double t : out.times) values.push_back(shot.controls().valueAt(c.index, t));
            out.settings.emplace_back(c.label, std::move(values));
        }
    });
    return out;
}

std::optional<Particles> ScriptShot::next() {
    std::optional<Particles> out;
    onShotThread({}, [&] {
        if (next_ >= frames()) return;
        host::Shot& shot = atIteration();
        shot.plugin().requireStateExports("iterating a shot");
        const UnseenStage& unseen = unseenStage();
        const host::UnseenView view(unseen.stage, renderDefaults.camera, renderDefaults.shot.width,
                                    renderDefaults.shot.height, unseen.gl);
        Particles frame;
        frame.first = next_;
        frame.frames = 1;
        frame.times = {def_.clock.times[next_]};
        host::ParticleSnapshot snapshot;
        try {
            liveAt_ = dirty;
            shot.drawAtTime(frame.times[0], static_cast<long>(next_), view);
            snapshot.capture(shot.plugin(), static_cast<long>(next_));
        } catch (...) {
            // The plug-in failed part-way through the frame: the place is gone with it.
            next_ = 0;
            resume_.reset();
            throw;
        }
        frame.count = snapshot.count;
        appendFrame(frame, snapshot);
        liveAt_ = ++next_;
        resume_.reset();
        out = std::move(frame);
    });
    return out;
}

void ScriptShot::restart() {
    onShotThread({}, [this] {
        next_ = 0;
        resume_.reset();
    });
}

std::vector<std::uint8_t> ScriptShot::saveState() {
    std::vector<std::uint8_t> blob;
    onShotThread({}, [&] {
        if (!rewinds_)
            throw HostError("save_state() needs the plug-in's exports saveState and loadState, which '" +
                            def_.plugin + "' lacks");
        const std::vector<std::uint8_t> state = atIteration().saveState();
        blob.assign(blobMagic, blobMagic + sizeof blobMagic);
        putLittle(blob, blobVersion, 4);
        putLittle(blob, next_, 8);
        putLittle(blob, state.size(), 4);
        blob.insert(blob.end(), state.begin(), state.end());
        putLittle(blob, crcOf(blob.data(), blob.size()), 4);
    });
    return blob;
}

void ScriptShot::loadState(const std::vector<std::uint8_t>& blob) {
    const std::string size = std::to_string(blob.size()) + " bytes";
    if (blob.size() < blobHead + blobTail || std::memcmp(blob.data(), blobMagic, sizeof blobMagic) != 0)
        throw StateRefused("not a saved shot (" + size + "): expected what save_state() returns");
    if (const auto version = getLittle(blob.data() + 8, 4); version != blobVersion)
        throw StateRefused("a saved shot of format version " + std::to_string(version) +
                           "; this module reads version " + std::to_string(blobVersion));
    const std::uint64_t frame = getLittle(blob.data() + 12, 8);
    const std::uint64_t stateSize = getLittle(blob.data() + 20, 4);
    if (stateSize != blob.size() - blobHead - blobTail)
        throw StateRefused("the saved shot (" + size + ") is cut short or padded: it holds a state of " +
                           std::to_string(stateSize) + " bytes");
    if (getLittle(blob.data() + blob.size() - blobTail, 4) != crcOf(blob.data(), blob.size() - blobTail))
        throw StateRefused("the saved shot (" + size + ") is damaged: its checksum does not match");
    if (frame > frames())
        throw StateRefused("the saved shot stands at frame " + std::to_string(frame) + ", beyond this shot's " +
                           std::to_string(frames()) + " frames");
    if (!rewinds_)
        throw HostError("load_state() needs the plug-in's exports saveState and loadState, which '" + def_.plugin +
                        "' lacks");
    const std::vector<std::uint8_t> state(blob.begin() + blobHead, blob.end() - blobTail);
    onShotThread({}, [&] {
        // Any started shot takes it; a refusal leaves the plug-in and the iteration as they were.
        takePlugin();
        if (!live_) open();
        const std::size_t before = liveAt_;
        liveAt_ = dirty;
        try {
            live_->loadState(state);
        } catch (...) {
            liveAt_ = before;
            throw;
        }
        next_ = liveAt_ = static_cast<std::size_t>(frame);
        resume_.reset();
    });
}

std::vector<std::uint8_t> ScriptShot::pixels(std::size_t n, int width, int height, const host::LookAtCamera& camera,
                                             const Waiting& waiting) {
    if (n >= frames())
        throw host::UsageError("frame '" + std::to_string(n) + "': the shot has " + std::to_string(frames()) +
                         " frames, 0 to " + std::to_string(frames() - 1));
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> bgra(4 * w * h);
    onShotThread(waiting, [&] {
        host::Shot& shot = fresh();
        // The frames before n drawn unseen on the picture's own surface, frame n on the stage,
        // as a render draws it.
        const HeadlessGL gl(width, height, 0, HeadlessGL::suitedTo(true));
        const host::Stage stage(false);
        const host::UnseenView unseen(stage, camera, width, height, gl);
        const host::StageView seen(stage, camera, width, height);
        for (std::size_t k = 0; k <= n; ++k) {
            stopPoint();
            liveAt_ = dirty;
            shot.drawAtTime(def_.clock.times[k], static_cast<long>(k),
                      k == n ? static_cast<const host::FrameView&>(seen) : unseen);
            liveAt_ = k + 1;
        }
        gl.readPixels(bgra.data());
    });
    std::vector<std::uint8_t> rgba(4 * w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* from = &bgra[4 * w * (h - 1 - y)];  // OpenGL's rows are bottom-up
        std::uint8_t* to = &rgba[4 * w * y];
        for (std::size_t x = 0; x < w; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    return rgba;
}

int ScriptShot::wedge(const host::WedgeDef& def, const host::LocalRun& run, std::string& line, const Waiting& waiting) {
    int status = 0;
    onShotThread(waiting, [&] {
        // The wedge's plan starts the plug-in itself, as springhost's does.
        takePlugin();
        letGo();
        host::WedgeReport report;
        report.print = false;
        report.stopPoint = [] { stopPoint(); };
        report.lastLine = [&line](const std::string& last) { line = last; };
        status = host::runLocally(def, run, report);
    });
    return status;
}

std::vector<std::string> ScriptShot::render(const host::RenderDef& def, const Waiting& waiting) {
    std::vector<std::string> written;
    onShotThread(waiting, [&] {
        // The render starts the plug-in itself, as springhost's does.
        takePlugin();
        letGo();
        host::RenderReport report;
        report.print = false;
        report.frameDone = [](std::size_t) { stopPoint(); };
        written = host::render(def, report);
    });
    return written;
}

void ScriptShot::close() {
    onShotThread({}, [this] {
        if (holder != this) return;
        letGo();
    });
}

WedgeCells wedgeCells(const ScriptShot& shot, const std::vector<std::string>& texts) {
    host::ControlTable controls;
    for (const host::Control& c : shot.controls()) controls.add(c.index, c.label.c_str(), c.min, c.max, c.step, c.defaultValue);
    host::addDirectingParameters(controls, shot.def().directing.colliders.size());
    std::vector<host::Vary> varies;
    std::vector<std::string> shownAs;
    for (const std::string& text : texts) {
        varies.push_back(host::varyOption(text));
        shownAs.push_back(host::varyShownAs(text));
    }
    WedgeCells cells;
    const host::WedgePlan plan =
        host::planCells(varies, shownAs, controls, "--vary", [&](const std::string& w) { cells.warnings.push_back(w); });
    cells.labels = plan.controls;
    cells.keys = plan.keys;
    for (const host::WedgeCell& cell : plan.cells) cells.values.push_back(cell.values);
    return cells;
}

}  // namespace spring::python
