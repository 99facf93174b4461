#pragma once
// The point cache as text: one CSV row per particle per frame,
//   frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz
// p and v in the ball's own frame (the particle system's), m the position placed in model
// space through the ball's matrix; every number in its shortest round-trip form.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/commit/checked_file.h"
#include "host/frames/frame_sink.h"
#include "host/session/particle_snapshot.h"

namespace spring::host {

class TraceWriter {
public:
    /// Opens `path` and writes the header. `shownAs` names the output in messages.
    TraceWriter(const std::string& path, const std::string& shownAs);
    /// An unclosed writer stops its thread and drops what it had not written.
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    /// The rows of one frame: the numbers are copied, and written later.
    void write(std::size_t frame, double time, const ParticleSnapshot& snapshot);
    /// Writes what is left, flushes and closes; throws HostError if anything failed to
    /// reach the file.
    void close();

private:
    /// Frames as captured, not yet text.
    struct Batch {
        struct Frame {
            std::size_t index;
            double time;
            std::int32_t count;
        };
        std::vector<Frame> frames;
        std::vector<double> numbers;  ///< per frame and particle: p, v, then m
        void clear() {
            frames.clear();
            numbers.clear();
        }
    };

    void hand(bool last);
    void run();
    void format(const Batch& batch);

    std::unique_ptr<CheckedFile> file_;
    std::string shownAs_;

    // Formatting the shortest forms costs as much as the frame itself; a thread of the
    // writer's own does it and the writing, a batch behind the caller.
    Batch filling_;  ///< the caller's
    Batch handed_;   ///< on its way to the thread
    Batch working_;  ///< the thread's
    std::string text_;  ///< the thread's, reused
    /// The thread's: numbers' texts as lately written, by a hash of their bits. A trace
    /// repeats many numbers (rest coordinates, shared velocities, zeros), and copying a text
    /// costs a tenth of making it.
    struct Known {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  ///< 0: empty
        char text[27] = {};
    };
    std::vector<Known> known_;
    off_t written_ = 0;  ///< the thread's: bytes of batches written
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool full_ = false;  ///< handed_ holds a batch the thread has not taken
    bool closing_ = false;
};

/// The table's writer for .csv; its provenance goes beside it, PATH.json.
std::unique_ptr<FrameSink> makeTraceSink(std::unique_ptr<PendingOutput> output);
/// A trace read back, its provenance from beside it. Throws HostError.
CacheReading readTrace(const std::string& path);

}  // namespace spring::host
