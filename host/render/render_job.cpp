#include "host/render/render_job.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/base/progress.h"
#include "host/base/resources.h"
#include "host/direct/director.h"
#include "host/gl/headless_gl.h"
#include "host/gl/stage.h"
#include "host/looks/framing.h"
#include "host/looks/look_view.h"
#include "host/frames/alpha.h"
#include "host/outputs/contact_sheet.h"
#include "host/signals/standard_streams.h"
#include "host/frames/scenery.h"
#include "host/session/particle_snapshot.h"
#include "host/shot/directing_view.h"
#include "host/shot/frame_facts.h"
#include "host/shot/stage_view.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace {

/// What the outputs asked for need of every frame.
struct Needs {
    bool pixels = false, particles = false, mesh = false, drawing = false, tiles = false;
};

Needs needsOf(const std::vector<OutputRequest>& requests, const RenderReport& report) {
    Needs needs;
    needs.particles = static_cast<bool>(report.particles);
    for (const OutputRequest& r : requests) {
        needs.pixels = needs.pixels || r.format->has(OutputFormat::pixels);
        needs.particles = needs.particles || r.format->has(OutputFormat::particles);
        needs.mesh = needs.mesh || r.format->has(OutputFormat::mesh);
        needs.drawing = needs.drawing || r.format->has(OutputFormat::drawing);
        needs.tiles = needs.tiles || r.format->has(OutputFormat::tiles);
    }
    return needs;
}

/// Every output's place, checked before any work (writable, not in the way of another, none
/// named twice, even through a link), then claimed, so that one that cannot be written fails
/// the run at once. A stream (standard output) has no place to check and nothing to commit.
class Outputs {
public:
    explicit Outputs(const RenderDef& def) : requests_(def.outputs), ring_(def.ring) {
        set_.setStreamHint(def.names.stream);
        for (const OutputRequest& r : requests_) {
            if (r.format->has(OutputFormat::stream))
                if (const char* refusal = standardOutputRefusal()) throw HostError(r.shownAs + ": " + refusal);
            slots_.push_back(r.format->has(OutputFormat::stream) ? 0 : set_.add(r.path, r.format->kind));
        }
        for (const OutputRequest& r : requests_) {
            companions_.emplace_back();
            if (!r.format->companions) continue;
            for (const std::string& path : r.format->companions(r.path)) {
                // A cache whose name is already near the longest a file may have keeps no
                // provenance beside it rather than fail.
                if (r.format->has(OutputFormat::provenanceBeside) &&
                    std::filesystem::path(path).filename().string().size() > NAME_MAX) {
                    notes_.push_back(r.shownAs + ": '" + path + "' would be a name longer than " +
                                     std::to_string(NAME_MAX) + " bytes; the cache's provenance is not kept beside it");
                    continue;
                }
                companions_.back().push_back(set_.add(path, PendingOutput::Kind::file));
            }
        }
        // No output may be one of the run's own inputs.
        set_.refuseInputs({{def.shot.plugin, "the plug-in"}, {def.shot.settingsFile, "the settings file"}});
    }
    std::vector<std::unique_ptr<FrameSink>> claim() {
        std::vector<std::unique_ptr<FrameSink>> sinks;
        for (std::size_t k = 0; k < requests_.size(); ++k) {
            const OutputRequest& r = requests_[k];
            const OutputFormat& format = *r.format;
            if (format.has(OutputFormat::stream))
                sinks.push_back(ring_ ? makeFrameRingSink(*ring_) : format.make(nullptr));
            else
                sinks.push_back(format.make(set_.claim(slots_[k])));
            sinks.back()->setShownAs(r.shownAs);
            for (std::size_t c : companions_[k]) sinks.back()->addCompanion(set_.claim(c));
        }
        return sinks;
    }
    /// Every output takes its name, all or none.
    void commit() { set_.commit(); }
    /// What the user should know of the outputs' places.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    const std::vector<OutputRequest>& requests_;
    const std::optional<FrameRing>& ring_;
    OutputSet set_;
    std::vector<std::size_t> slots_;       ///< each request's output number, for those that have one
    std::vector<std::vector<std::size_t>> companions_;  ///< the output numbers of each request's companions
    std::vector<std::string> notes_;
};

/// One frame's pixels, read once and handed to every output. A transparent render reads them
/// premultiplied; the formats that keep alpha get them straight, the others over the background.
/// Read from the context's surface its frame was drawn into (HeadlessGL::drawInto).
class Pixels {
public:
    Pixels(const RenderDef& def, bool needed)
        : count_(static_cast<std::size_t>(def.shot.width) * static_cast<std::size_t>(def.shot.height)),
          transparent_(def.transparent) {
        if (!needed) return;
        image_.resize(4 * count_);
        if (transparent_) straight_.resize(image_.size()), opaque_.resize(image_.size());
    }
    void read(HeadlessGL& gl, int slot) {
        gl.readPixels(slot, image_.data());
        if (transparent_) {
            straightAlpha(image_.data(), straight_.data(), count_);
            overBackground(image_.data(), Stage::backgroundBgra, opaque_.data(), count_);
        }
    }
    const std::uint8_t* forFormat(const OutputFormat& format) const {
        if (!transparent_) return image_.data();
        return format.has(OutputFormat::alpha) ? straight_.data() : opaque_.data();
    }

private:
    std::size_t count_;
    bool transparent_;
    std::vector<std::uint8_t> image_, straight_, opaque_;
};

/// What `layer` shows of the directing: the colliders are scenery, the goal a layer of its own.
DirectingShown directingShownIn(Layer layer) {
    using C = DirectingShown::Colliders;
    switch (layer) {
        case Layer::all: return {C::colour, true};
        case Layer::scenery: return {C::colour, false};
        case Layer::goal: return {C::holdout, true};
        case Layer::ball:
        case Layer::ballAndShadow: return {C::holdout, false};
    }
    return {};
}

/// The directing as the meshes export it beside the scenery: each collider and the goal
/// where the shot's last frame has them.
void addDirecting(Scenery& scenery, Shot& shot) {
    Director* director = shot.director();
    if (!director) return;
    const double t = shot.time();
    for (std::size_t k = 0; k < director->colliders(); ++k) {
        SceneryPart part;
        part.name = "collider_" + std::to_string(k + 1);
        part.colour = colliderColour;
        for (const Vec3& v : director->colliderInModel(k, t)) part.vertices.push_back({v.x, v.y, v.z});
        for (const auto& f : director->colliderTriangles(k)) part.triangles.push_back({f[0], f[1], f[2]});
        scenery.parts.push_back(std::move(part));
    }
    float ball[16] = {};
    if (shot.plugin().getBallMatrix) shot.plugin().getBallMatrix(ball);
    const std::vector<Vec3> goal = director->goalInModel(t, ball);
    if (goal.empty()) return;
    SceneryPart part;
    part.name = "goal";
    part.colour = goalColour;
    for (const Vec3& v : goal) part.vertices.push_back({v.x, v.y, v.z});
    for (const auto& f : director->faces())
        if (static_cast<std::size_t>(*std::max_element(f.begin(), f.end())) < goal.size()) part.triangles.push_back({f[0], f[1], f[2]});
    scenery.parts.push_back(std::move(part));
}

/// The shot as a render draws it: what the outputs need of each frame, a picture's context,
/// the ghosts' facts and the look's camera learnt from runs through the shot first; then the
/// frames, handed to every output; then the outputs committed together.
class RenderJob {
public:
    /// `reserved`: the bytes the outputs take beside the context, which its threads leave.
    RenderJob(const RenderDef& def, const RenderReport& report, std::uint64_t reserved);
    std::vector<std::string> run();

private:
    ShotDef shotDef() const;
    void checkPlugin() const;
    void start();
    void makeContext();
    void bakeGhosts();
    void prepareLook();
    void pickSheetFrames();
    void prepareSinks();
    void beginSinks();
    void drawFrames();
    const FrameView& frameView();
    void handOver(Frame& frame, Pixels& picture, std::size_t delay);
    std::vector<std::string> finish();

    const RenderDef& def_;
    const RenderReport& report_;
    const Needs needs_;
    const std::uint64_t reserved_;
    Outputs outputs_;
    OnionSkin onion_;
    const bool skin_;
    const bool cached_;
    Shot shot_;
    std::vector<std::unique_ptr<FrameSink>> sinks_;
    FrameSink* placed_ = nullptr;  ///< the one that takes the pixels, asked where they go
    std::optional<HeadlessGL> context_;
    std::optional<Stage> stage_;  ///< made in the context, which holds its display lists
    std::vector<FrameFacts> facts_;
    std::optional<StageView> seen_;
    std::optional<UnseenView> unseen_;
    std::optional<Framing> framing_;
    std::optional<LookView> look_;
    std::optional<WithDirecting> directed_;  ///< the directing drawn after the stage's frame
    std::optional<Progress> progress_;
    std::vector<std::size_t> sheetFrames_;  ///< a contact sheet's, when not evenly spaced
};

RenderJob::RenderJob(const RenderDef& def, const RenderReport& report, std::uint64_t reserved)
    : def_(def), report_(report), needs_(needsOf(def.outputs, report)), reserved_(reserved), outputs_(def), onion_(def.onion),
      skin_(needs_.pixels && onion_.asked()), cached_(def.shot.mode == ClockMode::cached), shot_(shotDef()) {}

/// The shot as the render starts it: the ghosts are drawn from the frames' facts, simulated
/// first from the state init leaves.
ShotDef RenderJob::shotDef() const {
    ShotDef shot = def_.shot;
    shot.keepInitialState = skin_;
    if (!report_.print) shot.warnings = [](const std::string&) {};
    return shot;
}

/// Refuses, before any frame, what the plug-in lacks for what was asked.
void RenderJob::checkPlugin() const {
    const PluginLibrary& plugin = shot_.plugin();
    for (const OutputRequest& r : def_.outputs) {
        if (r.format->has(OutputFormat::mesh) && !plugin.getBallMesh)
            throw HostError(r.shownAs + " needs the plug-in's export 'getBallMesh', which '" + plugin.path() + "' lacks");
        if (r.format->has(OutputFormat::particles)) plugin.requireStateExports(r.shownAs);
    }
    if (report_.particles) plugin.requireStateExports("a comparison with a cache");
    // The cached clock shows the frames of a timeline, each simulated once from the one
    // before; the raw clock hands the plug-in each time as it is.
    if (cached_ && !shot_.rewinds())
        throw HostError(def_.names.cachedClock + " needs the plug-in's exports 'saveState' and 'loadState', which '" +
                        plugin.path() + "' lacks");
    if (skin_ && (!shot_.rewinds() || !plugin.getParticleState || !plugin.getBallMatrix))
        throw HostError(def_.names.ghosts + " need the plug-in's exports saveState, loadState, getParticleState and "
                        "getBallMatrix, which '" + plugin.path() + "' lacks some of");
}

void RenderJob::start() {
    checkPlugin();
    shot_.start();
    if (report_.started) report_.started(shot_);
    if (report_.print)
        for (const std::string& line : outputs_.notes()) warn(line);
    // With the raw clock the plug-in takes a long step between two times as one long frame;
    // the first frame's step is from the plug-in's start, at host time 0.
    const FrameClock& clock = def_.shot.clock;
    if (!cached_ && def_.shot.timesGiven && report_.print) {
        double longest = clock.times.front();
        for (std::size_t n = 1; n < clock.frames(); ++n) longest = std::max(longest, clock.times[n] - clock.times[n - 1]);
        if (longest > 0.05)
            note(def_.names.times + ": steps of up to " + shortest(longest) + " s (the first from the plug-in's start "
                 "at 0 s) reach the plug-in as one long frame each; " + def_.names.insteadOfLongSteps);
    }
}

/// Without a picture to keep, the plug-in still draws every frame (it captures its
/// placements while drawing), but into the smallest surface, with nothing of the host's
/// around it, nothing read back, and rasterised in this thread: a bake then runs at the
/// speed of the simulation and of its writers.
void RenderJob::makeContext() {
    const bool pixels = needs_.pixels;
    const int width = def_.shot.width, height = def_.shot.height;
    try {
        context_.emplace(pixels ? width : 1, pixels ? height : 1, pixels ? def_.samples : 0, HeadlessGL::suitedTo(pixels),
                         reserved_);
    } catch (const std::runtime_error& e) {
        if (def_.samples > 1) throw HostError(def_.names.antialias + " " + std::to_string(def_.samples) + ": " + e.what());
        throw;
    }
    stage_.emplace(def_.transparent);
    seen_.emplace(*stage_, def_.camera, width, height);
    unseen_.emplace(*stage_, def_.camera, width, height, *context_);
}

/// Ghosts need the frames after the one drawn: the whole shot is simulated first, unseen,
/// and then again from the state init left, to the same bits.
void RenderJob::bakeGhosts() {
    if (!skin_) return;
    onion_.faces = ballSurface(shot_.plugin());
    FactReader reader(shot_.plugin());
    const std::vector<double>& times = shot_.timeline().times;
    for (std::size_t n = 0; n < times.size(); ++n) {
        throwIfInterrupted();
        shot_.drawAtTime(times[n], static_cast<long>(n), *unseen_);
        facts_.push_back(reader.read(static_cast<long>(n), shot_.drawing(), shot_.director(), times[n]));
    }
    shot_.backToStart();
}

/// The host's look on top of the plug-in's drawing (host/looks), and a camera that keeps the
/// ball in view, learnt from a run through the shot first.
void RenderJob::prepareLook() {
    const int width = def_.shot.width, height = def_.shot.height;
    if (def_.look.camera != CameraMove::fixed) {
        framing_ = frameShot(shot_, def_.look, def_.camera, static_cast<double>(width) / height, *unseen_);
        if (def_.look.camera == CameraMove::fit && report_.print)
            note(def_.names.fittedCamera + ": " + def_.names.cameraArgument + " \"" + framing_->at(0).argument() + "\"");
    }
    if (needs_.pixels && !def_.look.plain()) {
        const FrameRate& rate = def_.shot.rate;
        look_.emplace(shot_, *stage_, def_.look, width, height,
                      rate.numerator ? std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator)
                                     : shortest(def_.shot.clock.fps));
        // The ghosts as the ball is drawn: the jelly's surface.
        onion_.jelly = look_->jelly() && showsBall(def_.look.layer);
    }
}

/// A sheet of the shot's events picks its frames from a run through the shot first, unseen:
/// the plug-in's state is put back after it (a cached clock keeps the frames it simulated).
void RenderJob::pickSheetFrames() {
    const SheetFrames& asked = def_.sheetFrames;
    if (asked.mode == SheetFrames::Mode::list) sheetFrames_ = asked.list;
    if (asked.mode != SheetFrames::Mode::events || !needs_.tiles) return;
    EventReader events(surfaceParticles(ballSurface(shot_.plugin())));
    throughTheShot(shot_, def_.names.sheetEvents, *unseen_, [&](std::size_t n, const ParticleSnapshot& snapshot) {
        events.read(shot_.frameTime(n), snapshot.placed.data(), snapshot.count, shot_.drawing().boxes);
    });
    sheetFrames_ = sheetFrames(shot_.frames(), static_cast<std::size_t>(def_.sheetColumns) *
                                                   static_cast<std::size_t>(def_.sheetRows), events.events());
}

void RenderJob::prepareSinks() {
    ShotDescription early;
    early.width = def_.shot.width;
    early.height = def_.shot.height;
    early.fps = def_.shot.clock.fps;
    early.frames = shot_.frames();
    early.startFrame = def_.startFrame;
    early.quality = def_.quality;
    for (auto& sink : sinks_) sink->prepare(early);
}

void RenderJob::beginSinks() {
    const PluginLibrary& plugin = shot_.plugin();
    ShotDescription description;
    description.width = def_.shot.width;
    description.height = def_.shot.height;
    description.fps = def_.shot.clock.fps;
    const FrameRange written = def_.written();
    description.frames = written.frames();
    description.particles = needs_.particles ? particleCount(plugin) : 0;
    description.startFrame = def_.startFrame + written.first;
    description.times = def_.writtenTimes();
    description.camera = framing_ ? framing_->at(0) : def_.camera;
    description.sheetColumns = def_.sheetColumns;
    description.sheetRows = def_.sheetRows;
    // The sheet's frames are the shot's; its sinks count the frames written.
    for (std::size_t f : sheetFrames_)
        if (f >= written.first && f <= written.last) description.sheetFrames.push_back(f - written.first);
    description.modelName = shot_.modelName();
    description.quality = def_.quality;
    description.controls = shot_.controls().controls();
    description.notes = def_.look.notes;
    if (needs_.mesh)
        description.ballFaces = readBallMesh(plugin, description.particles);
    else if (needs_.drawing)
        description.ballFaces = ballSurface(plugin);
    if (needs_.particles) description.provenance = provenanceOf(def_, shot_.modelName(), plugin.buildId());
    for (auto& sink : sinks_) sink->begin(description);
    // The pixels read as they are go to a sink alone, if only one takes them.
    std::size_t pictures = 0;
    for (std::size_t k = 0; k < sinks_.size(); ++k) {
        if (!def_.outputs[k].format->has(OutputFormat::pixels)) continue;
        ++pictures;
        placed_ = sinks_[k].get();
    }
    if (pictures != 1 || def_.transparent) placed_ = nullptr;
}

void RenderJob::drawFrames() {
    const FrameView& plain = frameView();
    Pixels picture(def_, needs_.pixels);
    // With the rasteriser on threads of its own, frame n goes to the outputs once frame n + 1
    // is drawn, read while the rasteriser draws that one; each with the particles it was drawn
    // with and what the plug-in drew. Otherwise it goes at once.
    const std::size_t delay = needs_.pixels && context_->rasterisesAside() ? 1 : 0;
    Frame frames[2];
    ParticleSnapshot snapshots[2];
    Drawing drawings[2];
    std::optional<Scenery> scenery;
    const FrameRange written = def_.written();
    // The frames before the range as the shot runs through them, seen by nobody.
    for (std::size_t n = 0; n < written.first; ++n) {
        throwIfInterrupted();
        shot_.drawFrame(n, *unseen_);
    }
    // The scenery as the first frame written draws it; the drawing of every frame where it is
    // needed.
    shot_.recordDrawing(needs_.mesh || needs_.drawing);
    bool noted = false;
    for (std::size_t n = written.first; n <= written.last; ++n) {
        throwIfInterrupted();
        const std::size_t at = n - written.first;
        Frame& frame = frames[at % 2] = Frame{};
        frame.index = at;
        frame.time = shot_.frameTime(n);
        const LookAtCamera camera = framing_ ? framing_->at(n) : def_.camera;
        // The burn-in numbers a frame as the shot's timeline does: on the cached clock the
        // timeline's frame its time shows.
        if (look_) look_->at(camera, def_.startFrame + shot_.timelineFrame(n), frame.time);
        const WithOnionSkin skinned(plain, onion_, facts_, shot_.timelineFrame(n), camera.eye);
        if (needs_.pixels) context_->drawInto(static_cast<int>(at % (delay + 1)));
        shot_.drawFrame(n, skin_ ? static_cast<const FrameView&>(skinned) : plain);
        if (needs_.pixels) context_->endFrame(static_cast<int>(at % (delay + 1)));
        if (cached_ && shot_.cache()->full() && !noted && report_.print) noted = true, warn(shot_.cacheFullNote());
        if (needs_.particles) {
            ParticleSnapshot& snapshot = snapshots[at % 2];
            snapshot.capture(shot_.plugin(), static_cast<long>(n));
            frame.particles = &snapshot;
            frame.digest = positionsDigest(snapshot.placed);
        }
        if (needs_.mesh && at == 0) {
            scenery = sceneryOf(shot_.drawing());
            addDirecting(*scenery, shot_);
            shot_.recordDrawing(needs_.drawing);
        }
        frame.scenery = scenery ? &*scenery : nullptr;
        if (needs_.drawing) {
            drawings[at % 2] = shot_.drawing();
            frame.drawing = &drawings[at % 2];
        }
        if (at >= delay) handOver(frames[(at - delay) % 2], picture, delay);
    }
    if (delay && written.last >= written.first) handOver(frames[(written.last - written.first) % 2], picture, delay);
}

/// What the frames are drawn through: the stage, the look, the directing in the picture.
const FrameView& RenderJob::frameView() {
    // The directing in the picture: drawn into the look's scene, or after the stage's frame.
    if (needs_.pixels && shot_.director()) {
        const DirectingShown shown = look_ ? directingShownIn(def_.look.layer) : DirectingShown{};
        if (look_)
            look_->drawAlso([this, shown] { drawDirecting(shot_, shown); });
        else
            directed_.emplace(*seen_, shot_, shown);
    }
    return !needs_.pixels ? static_cast<const FrameView&>(*unseen_)
           : look_        ? static_cast<const FrameView&>(*look_)
           : directed_    ? static_cast<const FrameView&>(*directed_)
                          : static_cast<const FrameView&>(*seen_);
}

/// A frame drawn, to every output, and to whoever follows the render.
void RenderJob::handOver(Frame& frame, Pixels& picture, std::size_t delay) {
    const std::size_t n = frame.index;
    const int slot = static_cast<int>(n % (delay + 1));
    // The one output that takes pixels may have them read where it keeps them, uncopied.
    const PixelPlace place = placed_ ? placed_->place(n) : PixelPlace{};
    if (place.bottom)
        context_->readPixels(slot, place.bottom, place.rowBytes);
    else if (needs_.pixels)
        picture.read(*context_, slot);
    for (std::size_t k = 0; k < sinks_.size(); ++k) {
        if (needs_.pixels) frame.bgra = place.bottom ? place.bottom : picture.forFormat(*def_.outputs[k].format);
        sinks_[k]->frame(frame);
    }
    if (report_.particles) report_.particles(n, *frame.particles);
    progress_->update(n + 1);
    if (report_.frameDone) report_.frameDone(n + 1);
}

std::vector<std::string> RenderJob::finish() {
    for (auto& sink : sinks_) sink->end();
    // Only now, with everything complete, do the outputs take their names, all or none.
    outputs_.commit();
    std::vector<std::string> paths;
    for (const auto& sink : sinks_) paths.push_back(sink->path());
    if (!report_.print) return paths;
    std::string written;
    for (std::size_t k = 0; k < sinks_.size(); ++k)
        written += (written.empty() ? ": " : ", ") +
                   (def_.outputs[k].format->has(OutputFormat::stream) ? "standard output" : sinks_[k]->path());
    char took[96];
    std::snprintf(took, sizeof took, "' at %dx%d in %.1f s", def_.shot.width, def_.shot.height, progress_->elapsed());
    progress_->finish("springhost: rendered " + std::to_string(def_.written().frames()) + " frames of '" +
                      shot_.modelName() +
                      took + written);
    return paths;
}

std::vector<std::string> RenderJob::run() {
    start();
    sinks_ = outputs_.claim();
    prepareSinks();
    makeContext();
    bakeGhosts();
    prepareLook();
    pickSheetFrames();
    beginSinks();
    progress_.emplace(def_.written().frames(), report_.print && isatty(STDERR_FILENO) != 0);
    drawFrames();
    return finish();
}

/// Refuses, before any work, pictures and sheets that need more memory than the process can
/// have: the context, a frame's pictures (read back once, kept straight and opaque for a
/// transparent render), each video's frames in flight, each contact sheet whole. Returns what the
/// run takes beside the context, for the context's threads to leave.
std::uint64_t checkMemory(const RenderDef& def, const Needs& needs) {
    const int width = needs.pixels ? def.shot.width : 1, height = needs.pixels ? def.shot.height : 1;
    const std::uint64_t picture = 4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t context = HeadlessGL::bytesFor(width, height, needs.pixels ? def.samples : 0);
    // The pictures: a frame's read back (straight and opaque too for a transparent render), and
    // the second surface frames are drawn into while the one before is read (its colour and depth).
    std::uint64_t rendering = context + (needs.pixels ? picture * (def.transparent ? 3 : 1) + 2 * picture : 0);
    for (const OutputRequest& r : def.outputs)
        if (r.format->has(OutputFormat::video)) rendering += 4 * picture;  // its slots and converters
    // A context of any size first, so that the line says what it is that cannot be had.
    const std::uint64_t smallest = HeadlessGL::bytesFor(1, 1, 0);
    if (const MemoryRoom room = memoryRoom(); smallest > room.bytes)
        throw HostError("cannot build the OpenGL context: it takes about " + megabytes(smallest) + ", and only " +
                        megabytes(room.bytes) + " can be had (" + room.limit + ")");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    requireMemory(rendering, def.names.size + " " + size + ": the OpenGL context and the pictures at that size",
                  "give a smaller " + def.names.size);
    const std::size_t tiles = def.sheetFrames.mode == SheetFrames::Mode::list
                                  ? def.sheetFrames.list.size()
                                  : std::min(def.shot.clock.frames(), static_cast<std::size_t>(def.sheetColumns) *
                                                                          static_cast<std::size_t>(def.sheetRows));
    std::uint64_t sheets = 0;
    for (const OutputRequest& r : def.outputs) {
        if (!r.format->has(OutputFormat::tiles)) continue;
        const auto sheet = ContactSheet::sizeOf(width, height, tiles, def.sheetColumns,
                                                sheetScale(width, height, def.sheetColumns));
        requireMemory(sheet.bytes,
                      r.shownAs + ": a contact sheet of " + std::to_string(tiles) + " tiles of frames of " + size + " (" +
                          std::to_string(sheet.width) + "x" + std::to_string(sheet.height) + " pixels)",
                      "give a smaller " + def.names.sheet + " or " + def.names.size, rendering + sheets);
        sheets += sheet.bytes;
    }
    return rendering + sheets - context;
}

}  // namespace

Provenance provenanceOf(const RenderDef& def, const std::string& modelName, const std::string& build) {
    Provenance p;
    p.generator = std::string("springhost ") + SPRINGHOST_VERSION;
    p.model = modelName;
    p.plugin = std::filesystem::path(def.shot.plugin).filename().string();
    p.build = build;
    p.settings = def.shot.settings;
    p.directing = def.shot.directing;
    const FrameClock& clock = def.shot.clock;
    const FrameRate& rate = def.shot.rate;
    p.fps = clock.fps;
    p.numerator = rate.numerator;
    p.denominator = rate.denominator;
    p.frames = def.written().frames();
    // Times given one by one are kept; so are any the rate would not give back.
    if (def.shot.timesGiven || rate.fps != clock.fps || rate.clock(clock.frames()).times != clock.times)
        p.times = clock.times;
    p.cachedClock = def.shot.mode == ClockMode::cached;
    p.startFrame = def.startFrame;
    if (def.range) {
        // A range is the cached clock at its frames' times: the timeline simulated from its
        // first frame, as the range's frames were.
        p.times = def.writtenTimes();
        p.cachedClock = true;
        p.startFrame += def.range->first;
    }
    return p;
}

std::vector<std::string> render(const RenderDef& def, const RenderReport& report) {
    const std::uint64_t reserved = checkMemory(def, needsOf(def.outputs, report));
    RenderJob job(def, report, reserved);
    return job.run();
}

}  // namespace spring::host
