#pragma once
// One output of a render: it claims its place before the first frame, takes the frames one
// by one, and completes under a temporary name; the render then gives every output its
// name at once. The render knows no format by name, only this interface and the table of
// formats (output_formats.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/commit/pending_output.h"
#include "host/gl/camera.h"
#include "host/frames/provenance.h"
#include "host/frames/scenery.h"
#include "host/review/notes.h"
#include "host/session/controls.h"
#include "host/session/drawing_record.h"
#include "host/session/particle_snapshot.h"

namespace spring::host {

/// How much work a video's encoder puts into each frame (a GIF has one way only).
enum class VideoQuality { draft, normal, high };

/// What every output of a run shares, known once the plug-in has started.
struct ShotDescription {
    int width = 0, height = 0;   ///< of a frame, pixels
    double fps = 60.0;           ///< frames per second of playback
    std::size_t frames = 0;      ///< how many frames the run will hand over
    std::int32_t particles = 0;  ///< the plug-in's particle count; 0 without its extension
    std::size_t startFrame = 0;  ///< the number frame 0 goes by in file names and caches
    std::vector<double> times;   ///< every frame's host time
    LookAtCamera camera;         ///< what the frames are drawn through
    /// The ball's surface: triangles of particle indices wound counter-clockwise seen from
    /// outside (the plug-in's getBallMesh). Empty unless a format needs the mesh, or the
    /// drawing (and the plug-in has the export).
    std::vector<std::array<std::int32_t, 3>> ballFaces;
    std::string modelName;  ///< as the plug-in gives it
    VideoQuality quality = VideoQuality::normal;
    int sheetColumns = 4, sheetRows = 3;  ///< a contact sheet's tiles, at most
    /// The frames a contact sheet shows, increasing; empty: evenly spaced.
    std::vector<std::size_t> sheetFrames;
    /// What made the shot, for the caches to record; its digests come frame by frame
    /// (Frame::digest).
    Provenance provenance;
    /// The plug-in's controls as served at the first frame, with their keys.
    std::vector<Control> controls;
    std::vector<Note> notes;  ///< pinned to frames, for a review page
};

/// One frame as the render hands it over.
struct Frame {
    std::size_t index = 0;
    double time = 0.0;                            ///< host time
    const std::uint8_t* bgra = nullptr;           ///< rows bottom-up; null unless a sink needs pixels
    const ParticleSnapshot* particles = nullptr;  ///< null unless a sink needs particles
    std::uint64_t digest = 0;  ///< positionsDigest of the particles, with them, for the provenance
    /// What the plug-in drew around the ball and the floor; null unless a sink needs the mesh.
    const Scenery* scenery = nullptr;
    /// What the plug-in drew through the drawing library in this frame; null unless a sink
    /// needs it.
    const Drawing* drawing = nullptr;
};

/// Where a sink would have a frame's pixels read, to take them without a copy: the first byte
/// of the bottom row and the bytes from a row to the one above it (at least 4 x width, a
/// multiple of 4). None where `bottom` is null.
struct PixelPlace {
    std::uint8_t* bottom = nullptr;
    std::size_t rowBytes = 0;
};

class FrameSink {
public:
    /// `output` is null for a stream (standard output), which has nothing to claim or commit.
    explicit FrameSink(std::unique_ptr<PendingOutput> output) : output_(std::move(output)) {}
    /// A sink dropped before end() leaves nothing: whatever begin() started is stopped and
    /// the temporary goes with its PendingOutput.
    virtual ~FrameSink() = default;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    /// Starts what takes long to start (an encoder's process), once, as soon as the outputs are
    /// claimed, while the render sets up its drawing; `shot` then holds the picture's size, the
    /// rate, the frames and the quality alone. Nothing by default.
    virtual void prepare(const ShotDescription& shot) { (void)shot; }
    /// Starts writing, once, before the first frame.
    virtual void begin(const ShotDescription& shot) = 0;
    virtual void frame(const Frame& frame) = 0;
    /// Where frame n's pixels may be read to before frame(n), asked of a sink that is the one
    /// output of its render to take pixels, and takes them as they are read (opaque); it may
    /// wait until it has room. Its frame() then gets frame.bgra at `bottom`, the rows
    /// `rowBytes` apart. By default none: the render reads into a picture of its own.
    virtual PixelPlace place(std::size_t n) {
        (void)n;
        return {};
    }
    /// Completes the output under its temporary name. Throws HostError.
    virtual void end() = 0;

    PendingOutput& output() { return *output_; }
    /// The name the user gave; "-" for standard output.
    const std::string& path() const { return output_ ? output_->path() : standardOutput_; }

    /// How messages name the output: the option that asked for it.
    void setShownAs(std::string shownAs) { shownAs_ = std::move(shownAs); }
    const std::string& shownAs() const { return shownAs_; }

    /// A file the output writes beside itself (an OBJ's materials), claimed with the run's
    /// other outputs and named with them.
    void addCompanion(std::unique_ptr<PendingOutput> companion) { companions_.push_back(std::move(companion)); }

protected:
    /// Throws HostError unless `frame` places `count` particles, as the shot began with.
    void requireParticles(const Frame& frame, std::size_t count) const {
        if (frame.particles->placed.size() != 3 * count)
            throw HostError("'" + path() + "': the plug-in's particle count changed at frame " + std::to_string(frame.index));
    }
    PendingOutput& companion(std::size_t k) { return *companions_.at(k); }
    std::size_t companions() const { return companions_.size(); }
    /// Companion `k` handed over whole, to a writer of its own.
    std::unique_ptr<PendingOutput> takeCompanion(std::size_t k) { return std::move(companions_.at(k)); }

private:
    inline static const std::string standardOutput_ = "-";
    std::unique_ptr<PendingOutput> output_;
    std::vector<std::unique_ptr<PendingOutput>> companions_;
    std::string shownAs_ = "standard output";
};

}  // namespace spring::host
