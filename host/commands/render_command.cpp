// springhost render: the plug-in drawn headless, frame by frame on the host's clock, into
// videos, contact sheets, PNG sequences and point caches.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "host/commands/commands.h"
#include "host/headless_gl.h"
#include "host/host_error.h"
#include "host/interrupt.h"
#include "host/number_format.h"
#include "host/outputs/output_formats.h"
#include "host/particle_snapshot.h"
#include "host/plugin_session.h"
#include "host/progress.h"
#include "host/stage.h"

namespace spring::host {

namespace {

/// One output the user asked for, and the option that asked for it (for messages).
struct Request {
    std::string path;
    const OutputFormat* format;
    std::string option;  ///< "--out 'x.mp4'", "--trace"
};

std::vector<Request> requestsOf(const RenderOptions& options) {
    std::vector<Request> requests;
    for (const std::string& path : options.outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format) throw HostError("--out '" + path + "': expected a path ending in " + knownSuffixes());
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
    bool pixels = false, particles = false;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        const Request& r = requests[k];
        if (r.format->evenSize && (options.width % 2 || options.height % 2))
            throw HostError(r.option + ": an MP4 needs an even width and height, not " +
                            std::to_string(options.width) + "x" + std::to_string(options.height));
        if (clock.fps < r.format->minFps || clock.fps > r.format->maxFps)
            throw HostError(r.option + ": takes " + plain(r.format->minFps) + " to " + plain(r.format->maxFps) +
                            " frames a second, not " + shortest(clock.fps));
        pixels = pixels || r.format->pixels;
        particles = particles || r.format->particles;
    }

    // Every target is checked before any work: writable, not in the way of another, and
    // none named twice, even through a link.
    OutputSet outputs;
    for (const Request& r : requests) outputs.add(r.path, r.format->kind);

    PluginLibrary plugin(options.plugin);
    for (const Request& r : requests)
        if (r.format->particles) plugin.requireStateExports(r.option);
    ControlTable controls(options.settings);
    PluginSession session(plugin, controls);
    session.start(clock.times.front());
    for (const std::string& warning : controls.checkSettings()) warn(warning);

    // Every output claims its place before any work, so that one that cannot be written
    // fails the run at once.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (std::size_t k = 0; k < requests.size(); ++k) sinks.push_back(requests[k].format->make(outputs.claim(k)));

    // Without a picture to keep, the plug-in still draws every frame (it captures its
    // placements while drawing), but into the smallest surface, with nothing of the host's
    // around it, nothing read back, and rasterised in this thread: a bake then runs at the
    // speed of the simulation and of its writers.
    HeadlessGL gl(pixels ? options.width : 1, pixels ? options.height : 1, HeadlessGL::suitedTo(pixels));
    const Stage stage;
    const OrbitCamera camera;
    Shot shot;
    shot.width = options.width;
    shot.height = options.height;
    shot.fps = clock.fps;
    shot.frames = clock.frames();
    shot.particles = particles ? particleCount(plugin) : 0;
    shot.quality = options.quality;
    for (auto& sink : sinks) sink->begin(shot);

    // One frame's pixels and particles, read once and handed to every output.
    std::vector<std::uint8_t> image(pixels ? static_cast<std::size_t>(options.width) *
                                                 static_cast<std::size_t>(options.height) * 4
                                           : 0);
    ParticleSnapshot snapshot;
    Progress progress(clock.frames(), isatty(STDERR_FILENO) != 0);
    for (std::size_t n = 0; n < clock.frames(); ++n) {
        throwIfInterrupted();
        if (pixels) {
            stage.begin(camera, options.width, options.height);
            session.frame(clock.times[n], static_cast<long>(n));
            stage.finish();
        } else {
            stage.beginUnseen(camera, options.width, options.height, gl.width(), gl.height());
            session.frame(clock.times[n], static_cast<long>(n));
            gl.flush();
        }
        Frame frame;
        frame.index = n;
        frame.time = clock.times[n];
        if (pixels) {
            gl.readPixels(image.data());
            frame.bgra = image.data();
        }
        if (particles) {
            snapshot.capture(plugin, static_cast<long>(n));
            frame.particles = &snapshot;
        }
        for (auto& sink : sinks) sink->frame(frame);
        progress.update(n + 1);
    }

    for (auto& sink : sinks) sink->end();
    // Only now, with everything complete, do the outputs take their names, all or none.
    outputs.commit();
    std::string written;
    for (auto& sink : sinks) written += (written.empty() ? ": " : ", ") + sink->path();

    char took[96];
    std::snprintf(took, sizeof took, "' at %dx%d in %.1f s", options.width, options.height, progress.elapsed());
    progress.finish("springhost: rendered " + std::to_string(clock.frames()) + " frames of '" + session.modelName() +
                    took + written);
    return 0;
}

}  // namespace spring::host
