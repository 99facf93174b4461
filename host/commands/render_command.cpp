// springhost render: the plug-in drawn headless, frame by frame on the host's clock, into
// videos, contact sheets, PNG sequences and point caches.

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/commands/commands.h"
#include "host/headless_gl.h"
#include "host/host_error.h"
#include "host/number_format.h"
#include "host/outputs/alpha.h"
#include "host/outputs/output_formats.h"
#include "host/progress.h"
#include "host/session/particle_snapshot.h"
#include "host/session/plugin_guard.h"
#include "host/session/plugin_session.h"
#include "host/signals/interrupt.h"
#include "host/signals/standard_streams.h"
#include "host/stage.h"
#include "host/timeline/frame_cache.h"

namespace spring::host {

namespace {

/// One output the user asked for, and the option that asked for it (for messages).
struct Request {
    std::string path;
    const OutputFormat* format;
    std::string option;  ///< "--out 'x.mp4'", "--trace"
};

/// The ball's surface as the plug-in gives it, each index checked against its particles.
std::vector<std::array<std::int32_t, 3>> ballFacesOf(const PluginLibrary& plugin, std::int32_t particles) {
    constexpr std::int32_t mostFaces = 1 << 20;
    const std::int32_t count = callPlugin(plugin.path(), "getBallMesh", -1, plugin.getBallMesh, nullptr, 0);
    if (count < 1 || count > mostFaces)
        throw HostError(pluginFault(plugin.path(), "returned " + std::to_string(count) + " faces", "getBallMesh", -1) +
                        "; expected 1 to " + std::to_string(mostFaces));
    std::vector<std::int32_t> indices(3 * static_cast<std::size_t>(count));
    callPlugin(plugin.path(), "getBallMesh", -1, plugin.getBallMesh, indices.data(), 3 * count);
    std::vector<std::array<std::int32_t, 3>> faces(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] < 0 || indices[k] >= particles)
            throw HostError(pluginFault(plugin.path(), "gave a face with particle " + std::to_string(indices[k]),
                                        "getBallMesh", -1) +
                            "; it has " + std::to_string(particles));
        faces[k / 3][k % 3] = indices[k];
    }
    return faces;
}

std::vector<Request> requestsOf(const RenderOptions& options) {
    std::vector<Request> requests;
    for (const std::string& path : options.outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format)
            throw HostError("--out '" + path + "': expected a path ending in " + knownSuffixes() +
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

}  // namespace

int runRender(const RenderOptions& options) {
    const FrameClock& clock = options.clock;
    if (clock.frames() == 0) throw HostError("nothing to render: no frames");
    const std::vector<Request> requests = requestsOf(options);
    bool pixels = false, particles = false, mesh = false;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        const Request& r = requests[k];
        if (r.format->evenSize && (options.width % 2 || options.height % 2))
            throw HostError(r.option + ": an MP4 needs an even width and height, not " +
                            std::to_string(options.width) + "x" + std::to_string(options.height));
        if (clock.fps < r.format->minFps || clock.fps > r.format->maxFps)
            throw HostError(r.option + ": takes " + plain(r.format->minFps) + " to " + plain(r.format->maxFps) +
                            " frames a second, not " + shortest(clock.fps));
        if (r.format->checkTimes) r.format->checkTimes(r.path, clock.times, clock.fps, options.startFrame);
        if (r.format->stream) {
            for (std::size_t j = 0; j < k; ++j)
                if (requests[j].format->stream) throw HostError("'-' is given as two outputs");
            if (const char* refusal = standardOutputRefusal()) throw HostError(r.option + ": " + refusal);
        }
        pixels = pixels || r.format->pixels;
        particles = particles || r.format->particles;
        mesh = mesh || r.format->mesh;
    }

    // Every target is checked before any work: writable, not in the way of another, and
    // none named twice, even through a link.
    // A stream (standard output) has no place to check and nothing to commit.
    OutputSet outputs;
    std::vector<std::size_t> slots;  // each request's output number, for those that have one
    for (const Request& r : requests) slots.push_back(r.format->stream ? 0 : outputs.add(r.path, r.format->kind));
    std::vector<std::size_t> companions;  // the output number of each request's companion
    for (const Request& r : requests)
        if (r.format->companion)
            companions.push_back(outputs.add(companionPath(r.path, *r.format), PendingOutput::Kind::file));
    outputs.refuseInputs({{options.plugin, "the plug-in"}, {options.settingsFile, "the settings file"}});

    PluginLibrary plugin(options.plugin);
    for (const Request& r : requests) {
        if (r.format->mesh && !plugin.getBallMesh)
            throw HostError(r.option + " needs the plug-in's export 'getBallMesh', which '" + plugin.path() + "' lacks");
        if (r.format->particles) plugin.requireStateExports(r.option);
    }
    ControlTable controls(options.settings);
    PluginSession session(plugin, controls);
    // The cached clock shows the frames of a timeline, each simulated once from the one
    // before; the raw clock hands the plug-in each time as it is.
    SessionStates states(session);
    std::unique_ptr<FrameCache> cache;
    TimelineFrames onTimeline;
    if (options.cachedClock) {
        if (!states.rewinds())
            throw HostError("--clock cached needs the plug-in's exports 'saveState' and 'loadState', which '" +
                            plugin.path() + "' lacks");
        onTimeline = spring::host::onTimeline(clock, options.rate);
    }
    session.start(options.cachedClock ? onTimeline.timeline.times.front() : clock.times.front());
    for (const std::string& warning : controls.checkSettings()) warn(warning);
    if (options.cachedClock) cache = std::make_unique<FrameCache>(states, onTimeline.timeline, options.cacheBudget);

    // Every output claims its place before any work, so that one that cannot be written
    // fails the run at once.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (std::size_t k = 0, c = 0; k < requests.size(); ++k) {
        sinks.push_back(requests[k].format->make(requests[k].format->stream ? nullptr : outputs.claim(slots[k])));
        if (requests[k].format->companion) sinks.back()->addCompanion(outputs.claim(companions[c++]));
    }

    // Without a picture to keep, the plug-in still draws every frame (it captures its
    // placements while drawing), but into the smallest surface, with nothing of the host's
    // around it, nothing read back, and rasterised in this thread: a bake then runs at the
    // speed of the simulation and of its writers.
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
    const LookAtCamera& camera = options.camera;
    Shot shot;
    shot.width = options.width;
    shot.height = options.height;
    shot.fps = clock.fps;
    shot.frames = clock.frames();
    shot.particles = particles ? particleCount(plugin) : 0;
    shot.startFrame = options.startFrame;
    shot.times = clock.times;
    shot.camera = camera;
    shot.modelName = session.modelName();
    shot.quality = options.quality;
    if (mesh) {
        shot.ballFaces = ballFacesOf(plugin, shot.particles);
        shot.scenery = wallOf(controls);
        shot.scenery.push_back(floorPart());
    }
    for (auto& sink : sinks) sink->begin(shot);

    // One frame's pixels and particles, read once and handed to every output. A transparent
    // render reads them premultiplied; PNGs get them straight, the others over the background.
    const std::size_t pixelCount = static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height);
    std::vector<std::uint8_t> image(pixels ? 4 * pixelCount : 0);
    std::vector<std::uint8_t> straight, opaque;
    if (pixels && options.transparent) {
        straight.resize(image.size());
        opaque.resize(image.size());
    }
    ParticleSnapshot snapshot;
    Progress progress(clock.frames(), isatty(STDERR_FILENO) != 0);
    bool noted = false;
    for (std::size_t n = 0; n < clock.frames(); ++n) {
        throwIfInterrupted();
        Frame frame;
        frame.index = n;
        auto draw = [&](double t, std::size_t index) {
            if (pixels) {
                stage.begin(camera, options.width, options.height);
                session.frame(t, static_cast<long>(index));
                stage.finish();
            } else {
                stage.beginUnseen(camera, options.width, options.height, gl.width(), gl.height());
                session.frame(t, static_cast<long>(index));
                gl.flush();
            }
            frame.time = t;
        };
        if (cache) {
            cache->show(onTimeline.shown[n], draw);
            if (cache->full() && !noted) noted = true, warn(cache->fullNote());
        } else {
            draw(clock.times[n], n);
        }
        if (pixels) {
            gl.readPixels(image.data());
            frame.bgra = image.data();
            if (options.transparent) {
                straightAlpha(image.data(), straight.data(), pixelCount);
                overBackground(image.data(), Stage::backgroundBgra, opaque.data(), pixelCount);
            }
        }
        if (particles) {
            snapshot.capture(plugin, static_cast<long>(n));
            frame.particles = &snapshot;
        }
        for (std::size_t k = 0; k < sinks.size(); ++k) {
            if (pixels && options.transparent) frame.bgra = requests[k].format->alpha ? straight.data() : opaque.data();
            sinks[k]->frame(frame);
        }
        progress.update(n + 1);
    }

    for (auto& sink : sinks) sink->end();
    // Only now, with everything complete, do the outputs take their names, all or none.
    outputs.commit();
    std::string written;
    for (std::size_t k = 0; k < sinks.size(); ++k)
        written += (written.empty() ? ": " : ", ") + (requests[k].format->stream ? "standard output" : sinks[k]->path());

    char took[96];
    std::snprintf(took, sizeof took, "' at %dx%d in %.1f s", options.width, options.height, progress.elapsed());
    progress.finish("springhost: rendered " + std::to_string(clock.frames()) + " frames of '" + session.modelName() +
                    took + written);
    return 0;
}

}  // namespace spring::host
