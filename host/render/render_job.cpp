#include "host/render/render_job.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/base/progress.h"
#include "host/gl/headless_gl.h"
#include "host/gl/stage.h"
#include "host/looks/framing.h"
#include "host/looks/look_view.h"
#include "host/outputs/alpha.h"
#include "host/outputs/output_formats.h"
#include "host/outputs/scenery.h"
#include "host/session/particle_snapshot.h"
#include "host/session/plugin_guard.h"
#include "host/shot/frame_facts.h"
#include "host/shot/stage_view.h"
#include "host/signals/interrupt.h"
#include "host/signals/standard_streams.h"

namespace spring::host {

namespace {

/// One output the user asked for, and the option that asked for it (for messages).
struct Request {
    std::string path;
    const OutputFormat* format;
    std::string option;  ///< "--out 'x.mp4'", "--trace"
};

/// What the outputs asked for need of every frame.
struct Needs {
    bool pixels = false, particles = false, mesh = false;
};

std::vector<Request> requestsOf(const RenderOptions& options) {
    std::vector<Request> requests;
    for (const std::string& path : options.outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format)
            throw UsageError("--out '" + path + "': expected a path ending in " + knownSuffixes() +
                             ", or - for standard output");
        if (format->kind == PendingOutput::Kind::directory && options.sequence == "obj") format = &formatNamed("obj sequence");
        requests.push_back({path, format, "--out '" + path + "'"});
    }
    if (!options.trace.empty()) requests.push_back({options.trace, &formatNamed("trace"), "--trace"});
    if (!options.pc2.empty()) requests.push_back({options.pc2, &formatNamed("pc2"), "--pc2"});
    return requests;
}

/// 1000000 rather than 1e+06.
std::string plain(double value) {
    char text[400];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
}

/// Refuses, before any work, what a format cannot take; returns what the frames must carry.
Needs check(const RenderOptions& options, const std::vector<Request>& requests) {
    Needs needs;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        const Request& r = requests[k];
        const OutputFormat& format = *r.format;
        if (format.has(OutputFormat::evenSize) && (options.width % 2 || options.height % 2))
            throw UsageError(r.option + ": an MP4 needs an even width and height, not " + std::to_string(options.width) +
                             "x" + std::to_string(options.height));
        const double fps = options.clock.fps;
        if (fps < format.rates.min || fps > format.rates.max)
            throw UsageError(r.option + ": takes " + plain(format.rates.min) + " to " + plain(format.rates.max) +
                             " frames a second, not " + shortest(fps));
        if (format.checkTimes) format.checkTimes(r.path, options.clock.times, fps, options.startFrame);
        if (format.has(OutputFormat::stream)) {
            for (std::size_t j = 0; j < k; ++j)
                if (requests[j].format->has(OutputFormat::stream)) throw UsageError("'-' is given as two outputs");
            if (const char* refusal = standardOutputRefusal()) throw HostError(r.option + ": " + refusal);
        }
        needs.pixels = needs.pixels || format.has(OutputFormat::pixels);
        needs.particles = needs.particles || format.has(OutputFormat::particles);
        needs.mesh = needs.mesh || format.has(OutputFormat::mesh);
    }
    return needs;
}

/// Every output's place, checked before any work (writable, not in the way of another, none
/// named twice, even through a link), then claimed, so that one that cannot be written fails
/// the run at once. A stream (standard output) has no place to check and nothing to commit.
class Outputs {
public:
    Outputs(const std::vector<Request>& requests, const RenderOptions& options) : requests_(requests) {
        for (const Request& r : requests)
            slots_.push_back(r.format->has(OutputFormat::stream) ? 0 : set_.add(r.path, r.format->kind));
        for (const Request& r : requests) {
            companions_.emplace_back();
            if (r.format->companions)
                for (const std::string& path : r.format->companions(r.path))
                    companions_.back().push_back(set_.add(path, PendingOutput::Kind::file));
        }
        // No output may be one of the run's own inputs.
        set_.refuseInputs({{options.plugin, "the plug-in"}, {options.settingsFile, "the settings file"}});
    }
    std::vector<std::unique_ptr<FrameSink>> claim() {
        std::vector<std::unique_ptr<FrameSink>> sinks;
        for (std::size_t k = 0; k < requests_.size(); ++k) {
            const OutputFormat& format = *requests_[k].format;
            sinks.push_back(format.make(format.has(OutputFormat::stream) ? nullptr : set_.claim(slots_[k])));
            for (std::size_t c : companions_[k]) sinks.back()->addCompanion(set_.claim(c));
        }
        return sinks;
    }
    /// Every output takes its name, all or none.
    void commit() { set_.commit(); }

private:
    const std::vector<Request>& requests_;
    OutputSet set_;
    std::vector<std::size_t> slots_;       ///< each request's output number, for those that have one
    std::vector<std::vector<std::size_t>> companions_;  ///< the output numbers of each request's companions
};

/// One frame's pixels, read once and handed to every output. A transparent render reads them
/// premultiplied; the formats that keep alpha get them straight, the others over the background.
class Pixels {
public:
    Pixels(const RenderOptions& options, bool needed)
        : count_(static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height)),
          transparent_(options.transparent) {
        if (!needed) return;
        image_.resize(4 * count_);
        if (transparent_) straight_.resize(image_.size()), opaque_.resize(image_.size());
    }
    void read(const HeadlessGL& gl) {
        gl.readPixels(image_.data());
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

}  // namespace

std::vector<std::string> render(const RenderOptions& options, const RenderReport& report) {
    const FrameClock& clock = options.clock;
    if (clock.frames() == 0) throw UsageError("nothing to render: no frames");
    const std::vector<Request> requests = requestsOf(options);
    const Needs needs = check(options, requests);
    Outputs outputs(requests, options);

    Shot shot(options.plugin, options.settings);
    const PluginLibrary& plugin = shot.plugin();
    for (const Request& r : requests) {
        if (r.format->has(OutputFormat::mesh) && !plugin.getBallMesh)
            throw HostError(r.option + " needs the plug-in's export 'getBallMesh', which '" + plugin.path() + "' lacks");
        if (r.format->has(OutputFormat::particles)) plugin.requireStateExports(r.option);
    }
    // The cached clock shows the frames of a timeline, each simulated once from the one
    // before; the raw clock hands the plug-in each time as it is.
    TimelineFrames onTimeline;
    if (options.cachedClock) {
        if (!shot.rewinds())
            throw HostError("--clock cached needs the plug-in's exports 'saveState' and 'loadState', which '" +
                            plugin.path() + "' lacks");
        onTimeline = spring::host::onTimeline(clock, options.rate);
    }
    OnionSkin onion = options.onion;
    const bool skin = needs.pixels && onion.any();
    if (skin) {
        if (!shot.rewinds() || !plugin.getParticleState || !plugin.getBallMatrix)
            throw HostError("--onion and --trail need the plug-in's exports saveState, loadState, getParticleState and "
                            "getBallMatrix, which '" + plugin.path() + "' lacks some of");
        shot.keepInitialState(true);
    }
    shot.start(options.cachedClock ? onTimeline.timeline.times.front() : clock.times.front());
    if (report.print)
        for (const std::string& warning : shot.warnings()) warn(warning);
    // With the raw clock the plug-in takes a long step between two times as one long frame.
    if (!options.cachedClock && options.timesGiven && report.print) {
        double longest = 0.0;
        for (std::size_t n = 1; n < clock.frames(); ++n) longest = std::max(longest, clock.times[n] - clock.times[n - 1]);
        if (longest > 0.05)
            note("--times: frames up to " + shortest(longest) + " s apart reach the plug-in as one long frame each; "
                 "--clock cached simulates the shot frame by frame at --fps and shows it at those times");
    }
    std::vector<std::unique_ptr<FrameSink>> sinks = outputs.claim();

    // Without a picture to keep, the plug-in still draws every frame (it captures its
    // placements while drawing), but into the smallest surface, with nothing of the host's
    // around it, nothing read back, and rasterised in this thread: a bake then runs at the
    // speed of the simulation and of its writers.
    const bool pixels = needs.pixels;
    std::optional<HeadlessGL> context;
    try {
        context.emplace(pixels ? options.width : 1, pixels ? options.height : 1, pixels ? options.samples : 0,
                        HeadlessGL::suitedTo(pixels));
    } catch (const std::runtime_error& e) {
        if (options.samples > 1) throw HostError("--antialias " + std::to_string(options.samples) + ": " + e.what());
        throw;
    }
    const HeadlessGL& gl = *context;
    const Stage stage(options.transparent);
    // Ghosts need the frames after the one drawn: the whole shot is simulated first, unseen,
    // and then again from the state init left, to the same bits.
    std::vector<FrameFacts> facts;
    if (skin) {
        onion.faces = ballSurface(plugin);
        const UnseenView unseen(stage, options.camera, options.width, options.height, gl);
        FactReader reader(plugin);
        const std::vector<double>& times = options.cachedClock ? onTimeline.timeline.times : clock.times;
        for (std::size_t n = 0; n < times.size(); ++n) {
            throwIfInterrupted();
            shot.draw(times[n], static_cast<long>(n), unseen);
            facts.push_back(reader.read(static_cast<long>(n), shot.drawing()));
        }
        shot.loadState(shot.initialState());
    }
    if (options.cachedClock) shot.keepTimeline(onTimeline.timeline, options.cacheBudget);
    const StageView seen(stage, options.camera, options.width, options.height);
    const UnseenView unseen(stage, options.camera, options.width, options.height, gl);
    const auto drawFrame = [&](std::size_t n, const FrameView& inside) {
        if (options.cachedClock)
            shot.show(onTimeline.shown[n], inside);
        else
            shot.draw(clock.times[n], static_cast<long>(n), inside);
    };
    const auto timeOf = [&](std::size_t n) {
        return options.cachedClock ? shot.cache()->timeline().times[onTimeline.shown[n]] : clock.times[n];
    };
    // The host's look on top of the plug-in's drawing (host/looks), and a camera that keeps
    // the ball in view, learnt from a run through the shot first.
    std::optional<Framing> framing;
    if (options.look.camera != CameraMove::fixed) {
        framing = frameShot(shot, options.look.camera, options.camera,
                            static_cast<double>(options.width) / options.height, clock.frames(), unseen, drawFrame,
                            !options.cachedClock);
        if (options.look.camera == CameraMove::fit && report.print) note("--camera fit: --camera \"" + framing->at(0).argument() + "\"");
    }
    std::optional<LookView> look;
    if (pixels && !options.look.plain())
        look.emplace(shot, stage, options.look, options.width, options.height,
                     options.rate.numerator ? std::to_string(options.rate.numerator) + "/" +
                                                  std::to_string(options.rate.denominator)
                                            : shortest(clock.fps));
    const FrameView& plain = !pixels ? static_cast<const FrameView&>(unseen) : look ? *look : static_cast<const FrameView&>(seen);

    ShotDescription description;
    description.width = options.width;
    description.height = options.height;
    description.fps = clock.fps;
    description.frames = clock.frames();
    description.particles = needs.particles ? particleCount(plugin) : 0;
    description.startFrame = options.startFrame;
    description.times = clock.times;
    description.camera = framing ? framing->at(0) : options.camera;
    description.sheetColumns = options.sheetColumns;
    description.sheetRows = options.sheetRows;
    description.modelName = shot.modelName();
    description.quality = options.quality;
    description.controls = shot.controls().controls();
    description.notes = options.look.notes;
    if (needs.mesh) description.ballFaces = readBallMesh(plugin, description.particles);
    for (auto& sink : sinks) sink->begin(description);

    Pixels picture(options, pixels);
    ParticleSnapshot snapshot;
    std::optional<Scenery> scenery;
    // The scenery as the first frame draws it.
    shot.recordDrawing(needs.mesh);
    Progress progress(clock.frames(), report.print && isatty(STDERR_FILENO) != 0);
    bool noted = false;
    for (std::size_t n = 0; n < clock.frames(); ++n) {
        throwIfInterrupted();
        Frame frame;
        frame.index = n;
        frame.time = timeOf(n);
        if (look) look->at(framing ? framing->at(n) : options.camera, options.startFrame + n, frame.time);
        const std::size_t index = options.cachedClock ? onTimeline.shown[n] : n;
        const WithOnionSkin skinned(plain, onion, facts, index);
        drawFrame(n, skin ? static_cast<const FrameView&>(skinned) : plain);
        if (options.cachedClock && shot.cache()->full() && !noted && report.print) noted = true, warn(shot.cache()->fullNote());
        if (pixels) picture.read(gl);
        if (needs.particles) {
            snapshot.capture(plugin, static_cast<long>(n));
            frame.particles = &snapshot;
        }
        if (needs.mesh && n == 0) {
            scenery = sceneryOf(shot.drawing());
            shot.recordDrawing(false);
        }
        frame.scenery = scenery ? &*scenery : nullptr;
        for (std::size_t k = 0; k < sinks.size(); ++k) {
            if (pixels) frame.bgra = picture.forFormat(*requests[k].format);
            sinks[k]->frame(frame);
        }
        progress.update(n + 1);
        if (report.frameDone) report.frameDone(n + 1);
    }

    for (auto& sink : sinks) sink->end();
    // Only now, with everything complete, do the outputs take their names, all or none.
    outputs.commit();
    std::vector<std::string> paths;
    for (const auto& sink : sinks) paths.push_back(sink->path());
    if (!report.print) return paths;
    std::string written;
    for (std::size_t k = 0; k < sinks.size(); ++k)
        written += (written.empty() ? ": " : ", ") +
                   (requests[k].format->has(OutputFormat::stream) ? "standard output" : sinks[k]->path());

    char took[96];
    std::snprintf(took, sizeof took, "' at %dx%d in %.1f s", options.width, options.height, progress.elapsed());
    progress.finish("springhost: rendered " + std::to_string(clock.frames()) + " frames of '" + shot.modelName() +
                    took + written);
    return paths;
}

}  // namespace spring::host
