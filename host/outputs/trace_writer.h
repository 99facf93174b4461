#pragma once
// The point cache as text: one CSV row per particle per frame,
//   frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz
// p and v in the ball's own frame (the particle system's), m the position placed in model
// space through the ball's matrix; every number in its shortest round-trip form.

#include <cstdio>
#include <string>

#include "host/outputs/frame_sink.h"
#include "host/particle_snapshot.h"

namespace spring::host {

class TraceWriter {
public:
    /// Opens `path` and writes the header. `shownAs` names the output in messages.
    TraceWriter(const std::string& path, const std::string& shownAs);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    /// The rows of one frame.
    void write(std::size_t frame, double time, const ParticleSnapshot& snapshot);
    /// Flushes and closes; throws HostError if anything failed to reach the file.
    void close();

private:
    std::FILE* file_ = nullptr;
    std::string shownAs_;
    std::string rows_;  ///< one frame's text, reused
};

/// The table's writer for --trace and .csv.
std::unique_ptr<FrameSink> makeTraceSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
