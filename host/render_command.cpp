// springhost render: the plug-in drawn headless, frame by frame on the host's clock, into
// videos, contact sheets, PNG sequences and point caches.

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/commands.h"
#include "host/contact_sheet.h"
#include "host/headless_gl.h"
#include "host/host_error.h"
#include "host/interrupt.h"
#include "host/particle_snapshot.h"
#include "host/pc2_writer.h"
#include "host/pending_output.h"
#include "host/plugin_session.h"
#include "host/png_sequence.h"
#include "host/progress.h"
#include "host/stage.h"
#include "host/trace_writer.h"
#include "host/video_encoder.h"

namespace spring::host {

namespace {

// The size test comes first because without it the subtraction would wrap around for a text
// shorter than the tail, and compare would throw on the position.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// One --out: where it goes and the writer that fills it.
struct Output {
    // Declared first and so destroyed last: whichever writer is set goes away before the pending
    // output whose temporary it was filling.
    std::unique_ptr<PendingOutput> file;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<ContactSheet> sheet;
    std::unique_ptr<PngSequence> sequence;

    // One of the three writers is set for each output and the other two stay null, so a frame
    // reaches just that one. A contact sheet is asked first and copies only the frames it wants.
    void write(std::size_t frame, const std::uint8_t* bgra) {
        if (video) video->write(bgra);
        if (sheet && sheet->wants(frame)) sheet->take(frame, bgra);
        if (sequence) sequence->write(frame, bgra);
    }
    // Runs for every output before the first commit. A contact sheet reaches its temporary only
    // here; a sequence has been written frame by frame and needs no last step.
    void finish() {
        if (video) video->finish();
        if (sheet) sheet->save(file->temporary(), file->path());
    }
};

enum class OutputKind { mp4, gif, sheet, sequence };

// Goes by the ending alone, case included: "out/frames/" is a sequence and "out/shot.MP4" throws.
OutputKind kindOf(const std::string& path) {
    if (endsWith(path, ".mp4")) return OutputKind::mp4;
    if (endsWith(path, ".gif")) return OutputKind::gif;
    if (endsWith(path, ".png")) return OutputKind::sheet;
    if (endsWith(path, "/")) return OutputKind::sequence;
    throw HostError("--out '" + path + "': expected a path ending in .mp4, .gif, .png or /");
}

}  // namespace

// Works in stages whose order matters: check the options, start the plug-in, claim the outputs,
// draw the frames, finish the writers, commit. Failures are exceptions, so one in an early stage
// ends the run before any output has its final name; 0 is the only value returned.
int runRender(const RenderOptions& options) {
    const FrameClock& clock = options.clock;
    // Also what makes clock.times.front() valid further down.
    if (clock.frames() == 0) throw HostError("nothing to render: no frames");
    std::vector<OutputKind> kinds;
    for (const std::string& path : options.outputs) {
        kinds.push_back(kindOf(path));
        // Only MP4 has this limit: 641x360 is refused for shot.mp4 but accepted for shot.gif.
        if (kinds.back() == OutputKind::mp4 && (options.width % 2 || options.height % 2))
            throw HostError("--out '" + path + "': an MP4 needs an even width and height, not " +
                            std::to_string(options.width) + "x" + std::to_string(options.height));
    }

    std::vector<std::string> paths = options.outputs;
    for (const std::string* path : {&options.trace, &options.pc2})
        if (!path->empty()) paths.push_back(*path);
    // Compares each path, the caches included, with those before it as they are written, since two
    // outputs of one name would be committed to the same place.
    for (std::size_t k = 0; k < paths.size(); ++k)
        for (std::size_t j = 0; j < k; ++j)
            if (paths[j] == paths[k]) throw HostError("'" + paths[k] + "' is given as two outputs");

    PluginLibrary plugin(options.plugin);
    const bool caching = !options.trace.empty() || !options.pc2.empty();
    // Asked for before the session starts, with the option's name passed along, so a plug-in that
    // cannot give its particle state is turned down before any work.
    if (!options.trace.empty()) plugin.requireStateExports("--trace");
    if (!options.pc2.empty()) plugin.requireStateExports("--pc2");
    ControlTable controls(options.settings);
    PluginSession session(plugin, controls);
    session.start(clock.times.front());
    // Has to follow start: settings are matched against registered controls, and in an empty table
    // each of them would count as unknown. A value out of range only warns; a bad setting throws.
    for (const std::string& warning : controls.checkSettings()) warn(warning);

    // Every output claims its place before any work, so that one that cannot be written
    // fails the run at once.
    std::vector<Output> outputs(options.outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const bool directory = kinds[k] == OutputKind::sequence;
        outputs[k].file = std::make_unique<PendingOutput>(
            options.outputs[k], directory ? PendingOutput::Kind::directory : PendingOutput::Kind::file);
    }
    // These stay null for a cache that was not asked for, and the code below tests the pointers
    // instead of the options.
    std::unique_ptr<PendingOutput> traceFile, pc2File;
    if (!options.trace.empty()) traceFile = std::make_unique<PendingOutput>(options.trace, PendingOutput::Kind::file);
    if (!options.pc2.empty()) pc2File = std::make_unique<PendingOutput>(options.pc2, PendingOutput::Kind::file);

    HeadlessGL gl(options.width, options.height);
    const Stage stage;
    const OrbitCamera camera;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        Output& out = outputs[k];
        const std::string& temporary = out.file->temporary();
        switch (kinds[k]) {
        case OutputKind::mp4:
        case OutputKind::gif:
            out.video = std::make_unique<VideoEncoder>(
                temporary, kinds[k] == OutputKind::mp4 ? VideoEncoder::Format::mp4 : VideoEncoder::Format::gif,
                options.width, options.height, clock.fps, out.file->path());
            break;
        case OutputKind::sheet:
            // Takes the number of frames up front because wants() is asked frame by frame while
            // the render is still running.
            out.sheet = std::make_unique<ContactSheet>(options.width, options.height, clock.frames());
            break;
        case OutputKind::sequence:
            out.sequence = std::make_unique<PngSequence>(temporary, options.width, options.height, out.file->path());
            break;
        }
    }

    ParticleSnapshot snapshot;
    std::unique_ptr<TraceWriter> trace;
    std::unique_ptr<Pc2Writer> pc2;
    if (caching) {
        // Called without a buffer, for the return value alone: the particle count, which the PC2
        // writer is given before the first frame together with the number of frames.
        const std::int32_t count = plugin.getParticleState(nullptr, 0);
        if (traceFile) trace = std::make_unique<TraceWriter>(traceFile->temporary(), traceFile->path());
        if (pc2File)
            pc2 = std::make_unique<Pc2Writer>(pc2File->temporary(), count, static_cast<std::int32_t>(clock.frames()),
                                              pc2File->path());
    }

    // One frame's pixels, read once and handed to every output.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height) * 4);
    Progress progress(clock.frames(), isatty(STDERR_FILENO) != 0);
    for (std::size_t n = 0; n < clock.frames(); ++n) {
        // An interrupt is acted on between frames and leaves as an exception, so it skips the
        // commits below.
        throwIfInterrupted();
        stage.begin(camera, options.width, options.height);
        session.frame(clock.times[n]);
        stage.finish();
        if (!outputs.empty()) {
            // Overwrites the one buffer of width x height x 4 bytes, 3,686,400 at 1280x720, so a
            // writer must be done with the pixels or have copied them when write returns. With
            // only caches asked for, the read is skipped.
            gl.readPixels(pixels.data());
            for (Output& out : outputs) out.write(n, pixels.data());
        }
        if (caching) {
            // After session.frame, so that the cached state belongs to the picture just drawn;
            // both caches share the one capture.
            snapshot.capture(plugin);
            if (trace) trace->write(n, clock.times[n], snapshot);
            if (pc2) pc2->write(snapshot);
        }
        progress.update(n + 1);
    }

    // All writers are finished and closed before the first commit, so a failure to complete any of
    // them leaves every output uncommitted.
    for (Output& out : outputs) out.finish();
    if (trace) trace->close();
    if (pc2) pc2->close();
    // Only now, with everything complete, do the outputs take their names.
    std::vector<PendingOutput*> files;
    for (Output& out : outputs) files.push_back(out.file.get());
    for (PendingOutput* file : {traceFile.get(), pc2File.get()})
        if (file) files.push_back(file);
    std::string written;
    for (PendingOutput* file : files) {
        file->commit();
        // The first path follows a colon and the others a comma: "in 3.2 s: out/shot.mp4,
        // out/shot.png".
        written += (written.empty() ? ": " : ", ") + file->path();
    }

    char took[96];
    // Opens with the quote that closes the model's name in the summary line.
    std::snprintf(took, sizeof took, "' at %dx%d in %.1f s", options.width, options.height, progress.elapsed());
    progress.finish("springhost: rendered " + std::to_string(clock.frames()) + " frames of '" + session.modelName() +
                    took + written);
    return 0;
}

}  // namespace spring::host
