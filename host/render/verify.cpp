/*
 * Reruns the shot a cache records and stops at the first value that disagrees. verify reads the
 * file with the reader of its format, turns its provenance into a RenderDef through shotAgain, and
 * hands render a report whose callbacks do the checking. Each rendered frame passes through
 * compare, which throws Differs to unwind out of render; verify turns that into a verdict. Any
 * other exception leaves verify as an error, so a shot that cannot run is not mistaken for one
 * that differs.
 */
#include "host/render/verify.h"

#include <unistd.h>

#include <cstring>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/outputs/output_formats.h"
#include "host/render/render_job.h"
#include "host/timeline/frame_clock.h"

namespace spring::host {

namespace {

/// Thrown from inside the render to end it at the first difference.
struct Differs {
    // Becomes Verdict::difference word for word. The struct derives from nothing, so a handler for
    // std::exception does not catch it.
    std::string what;
};

// Unlike ==, this tells 0.0 from -0.0 and takes two NaNs of the same bits as equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A single-precision column is compared after both sides are rounded to float: 0.1 from the shot
// matches 0.10000000149011612 from the file, since both round to the same float.
bool same(double inFile, double again, bool single) {
    if (!single) return sameBits(inFile, again);
    const auto a = static_cast<float>(inFile), b = static_cast<float>(again);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values of a single column are cast to float before printing, so the message shows the precision
// at which they were compared.
std::string triple(const double* xyz, bool single) {
    std::string text = "(";
    for (int c = 0; c < 3; ++c)
        text += (c ? ", " : "") + (single ? shortest(static_cast<float>(xyz[c])) : shortest(xyz[c]));
    return text + ")";
}

/// Where the plug-in the cache names lies here: beside springhost, as the default one does.
std::string pluginNamed(const std::string& file) {
    const std::string beside = defaultPluginPath();
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0: the folder part is then empty
    // and the file name stands alone.
    return beside.substr(0, beside.rfind('/') + 1) + file;
}

}  // namespace

namespace {

// With a start frame of 1001, n = 4 reads "frame 4 (numbered 1005)"; with a start frame of 0 the
// two numbers agree and only the first is given.
std::string numbered(const Provenance& p, std::size_t n) {
    return "frame " + std::to_string(n) + (p.startFrame ? " (numbered " + std::to_string(p.startFrame + n) + ")" : std::string());
}

/// The shot the cache at `path` records, again, drawing no picture and writing nothing.
RenderDef shotAgain(const Provenance& p, const std::string& path, const VerifyOptions& options) {
    RenderDef run;
    ShotDef& shot = run.shot;
    // Checked even when the caller gives a plug-in path. Refusing a slash keeps pluginNamed within
    // springhost's own folder.
    if (p.plugin.empty() || p.plugin.find('/') != std::string::npos)
        throw HostError("'" + path + "': its provenance names the plug-in '" + p.plugin + "'; expected a file name");
    shot.plugin = options.plugin.empty() ? pluginNamed(p.plugin) : options.plugin;
    // Only the path derived from the cache is tested here, to tell the user which plug-in is
    // wanted; a path from the caller goes on to render as it is.
    if (options.plugin.empty() && access(shot.plugin.c_str(), F_OK) != 0)
        throw HostError("'" + path + "' was made by the plug-in '" + p.plugin + "', which is not beside springhost ('" +
                        shot.plugin + "'); " + options.pluginShownAs);
    shot.settings = p.settings;
    if (p.shapesLeftOut)
        throw InputError("'" + path + "': its shot's goal was handed in as shapes, which its provenance does not hold");
    shot.directing = p.directing;
    shot.rate = FrameRate{p.fps, p.numerator, p.denominator};
    shot.timesGiven = !p.times.empty();
    // Recorded times take precedence. Without them the clock is rebuilt from the rate and the
    // recorded number of frames.
    shot.clock = shot.timesGiven ? FrameClock::explicitTimes(p.times, p.fps) : shot.rate.clock(p.frames);
    shot.mode = p.cachedClock ? ClockMode::cached : ClockMode::raw;
    run.startFrame = p.startFrame;
    return run;
}

/// Throws Differs at the first number of frame n that the file and the shot run again do not
/// share, or when the positions' digest differs from the file's record.
void compare(const CacheReading& reading, const Provenance& p, std::size_t n, const ParticleSnapshot& snapshot) {
    // Checked first, because the loops below index both sides by the file's particle count.
    if (static_cast<std::size_t>(snapshot.count) != reading.particles)
        throw Differs{numbered(p, n) + ": the file has " + std::to_string(reading.particles) +
                      " particles, the shot run again " + std::to_string(snapshot.count)};
    // Declared outside the loop so that the buffer `again` points to outlives the switch.
    std::vector<double> velocities;
    for (const CacheReading::Column& column : reading.columns) {
        const double* again = nullptr;
        std::size_t stride = 3;
        switch (column.quantity) {
            case CacheReading::Quantity::position: again = snapshot.placed.data(); break;
            case CacheReading::Quantity::velocity:
                velocities = placedVelocities(snapshot.state, snapshot.ballMatrix);
                again = velocities.data();
                break;
            // The state holds six numbers a particle, position then velocity: the y of particle
            // 2's ball velocity is state[3 + 6 * 2 + 1], element 16.
            case CacheReading::Quantity::ballPosition: again = snapshot.state.data(), stride = 6; break;
            case CacheReading::Quantity::ballVelocity: again = snapshot.state.data() + 3, stride = 6; break;
        }
        // Values run frame by frame, three a particle: with 10 particles, frame 2 starts at
        // element 60.
        const double* inFile = &column.values[3 * reading.particles * n];
        // Columns are the outer loop, so the difference reported is the first in the first column
        // that differs, not necessarily the lowest particle of the frame.
        for (std::size_t i = 0; i < reading.particles; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                if (!same(inFile[3 * i + c], again[stride * i + c], column.single)) {
                    std::vector<double> mine(again + stride * i, again + stride * i + 3);
                    throw Differs{numbered(p, n) + ", particle " + std::to_string(i) + ": " + column.name + " " +
                                  triple(inFile + 3 * i, column.single) + " in the file, " +
                                  triple(mine.data(), column.single) + " in the shot run again"};
                }
    }
    // Reached once every column agrees; it checks the positions even when the file has no column
    // for them.
    if (positionsDigest(snapshot.placed) != p.digests[n])
        throw Differs{numbered(p, n) + ": the positions of the shot run again differ from the digest the file records"};
}

}  // namespace

Verdict verify(const VerifyOptions& options) {
    const std::string& path = options.cache;
    const OutputFormat* format = formatForPath(path);
    if (!format || !format->read)
        throw InputError("'" + path + "': springhost verifies the caches it writes (.usda, .glb, .pc2, .csv)");
    const CacheReading reading = format->read(path);
    if (!reading.provenance) throw InputError("'" + path + "' records no provenance: " + reading.withoutProvenance);
    const Provenance& p = *reading.provenance;

    Verdict verdict;
    verdict.frames = reading.frames;
    // Comes before shotAgain, which builds a clock of that many frames.
    if (p.frames > maxFrames)
        throw HostError("'" + path + "': its provenance records " + std::to_string(p.frames) + " frames, more than the " +
                        std::to_string(maxFrames) + " a shot may have");
    // compare indexes the file's values by the rendered frame, so the two counts must agree before
    // anything runs.
    if (reading.frames != p.frames) {
        verdict.difference = "it holds " + std::to_string(reading.frames) + " frames, and its provenance records " +
                             std::to_string(p.frames);
        return verdict;
    }

    const RenderDef run = shotAgain(p, path, options);
    RenderReport report;
    report.print = false;
    report.started = [&](const Shot& loaded) {
        // Another model is an error, since its frames would say nothing about this cache; another
        // build is only a note, kept whatever the verdict.
        if (loaded.modelName() != p.model)
            throw HostError("'" + path + "' was made by the model '" + p.model + "', and the plug-in '" + run.shot.plugin +
                            "' is '" + loaded.modelName() + "'");
        const std::string build = loaded.plugin().buildId();
        if (!p.build.empty() && build != p.build)
            verdict.notes.push_back("the plug-in '" + run.shot.plugin + "' is another build (" +
                                    (build.empty() ? std::string("without a build id") : build) +
                                    ") than the one that made the cache (" + p.build + "); its frames are compared all the same");
    };
    report.particles = [&](std::size_t n, const ParticleSnapshot& snapshot) { compare(reading, p, n, snapshot); };
    try {
        render(run, report);
    } catch (const Differs& d) {
        verdict.difference = d.what;
        return verdict;
    }
    // Reached only when render returned, so every frame it reported passed compare.
    verdict.identical = true;
    return verdict;
}

}  // namespace spring::host
