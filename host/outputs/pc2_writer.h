#pragma once
// The point cache for 3D applications (PC2, little-endian): the 12 bytes "POINTCACHE2\0",
// int32 version 1, int32 point count, float32 start frame, float32 sample rate, int32
// sample count, then per sample every point's x, y, z as float32. The points are the
// particles placed in model space through the ball's matrix.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/commit/checked_file.h"
#include "host/frames/frame_sink.h"
#include "host/session/particle_snapshot.h"

namespace spring::host {

class Pc2Writer {
public:
    /// Opens `path` and writes the header for `samples` samples of `points` points, one
    /// sample per frame from frame `startFrame`. `shownAs` names the output in messages.
    Pc2Writer(const std::string& path, std::int32_t points, std::int32_t samples, const std::string& shownAs,
              float startFrame = 0.0f);
    ~Pc2Writer();
    Pc2Writer(const Pc2Writer&) = delete;
    Pc2Writer& operator=(const Pc2Writer&) = delete;

    void write(const ParticleSnapshot& snapshot);
    /// Flushes and closes; throws HostError if anything failed to reach the file or the
    /// samples written differ from the header's.
    void close();

private:
    std::unique_ptr<CheckedFile> checked_;
    std::FILE* file_ = nullptr;  ///< checked_'s stream
    std::string shownAs_;
    std::int32_t points_, samples_, written_ = 0;
    std::vector<float> sample_;
};

/// The table's writer for .pc2; its provenance goes beside it, PATH.json.
std::unique_ptr<FrameSink> makePc2Sink(std::unique_ptr<PendingOutput> output);
/// A PC2 file read back, its provenance from beside it. Throws HostError.
CacheReading readPc2(const std::string& path);

}  // namespace spring::host
