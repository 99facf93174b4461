#pragma once
// One output of a render: it claims its place before the first frame, takes the frames one
// by one, and completes under a temporary name; the render then gives every output its
// name at once. The render knows no format by name, only this interface and the table of
// formats (output_formats.h).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/outputs/pending_output.h"
#include "host/particle_snapshot.h"

namespace spring::host {

/// How much work a video's encoder puts into each frame (a GIF has one way only).
enum class VideoQuality { draft, normal, high };

/// What every output of a run shares, known once the plug-in has started.
struct Shot {
    int width = 0, height = 0;   ///< of a frame, pixels
    double fps = 60.0;           ///< frames per second of playback
    std::size_t frames = 0;      ///< how many frames the run will hand over
    std::int32_t particles = 0;  ///< the plug-in's particle count; 0 without its extension
    VideoQuality quality = VideoQuality::normal;
};

/// One frame as the render hands it over.
struct Frame {
    std::size_t index = 0;
    double time = 0.0;                            ///< host time
    const std::uint8_t* bgra = nullptr;           ///< rows bottom-up; null unless a sink needs pixels
    const ParticleSnapshot* particles = nullptr;  ///< null unless a sink needs particles
};

class FrameSink {
public:
    explicit FrameSink(std::unique_ptr<PendingOutput> output) : output_(std::move(output)) {}
    /// A sink dropped before end() leaves nothing: whatever begin() started is stopped and
    /// the temporary goes with its PendingOutput.
    virtual ~FrameSink() = default;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    /// Starts writing (an encoder is started here), once, before the first frame.
    virtual void begin(const Shot& shot) = 0;
    virtual void frame(const Frame& frame) = 0;
    /// Completes the output under its temporary name. Throws HostError.
    virtual void end() = 0;

    PendingOutput& output() { return *output_; }
    const std::string& path() const { return output_->path(); }

private:
    std::unique_ptr<PendingOutput> output_;
};

}  // namespace spring::host
