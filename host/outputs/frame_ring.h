#pragma once
// A stream of frames handed to another process through memory both map, where that process
// wants them (a wedge's cell drawing into its place in the grid), instead of through a pipe:
// the kernel copies no pixel. Frame n goes into slot n % slots; a byte on `notices` says that
// a frame is in place, and from frame `slots` on each frame first waits for a byte on
// `credits`, which hands its slot back. The pipes end the stream as a pipe of pixels would:
// a reader that goes away fails the render, a render that ends closes its notices.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/frames/frame_sink.h"

namespace spring::host {

struct FrameRing {
    int memory = -1;   ///< the shared memory's descriptor (a memfd); mapped whole
    int credits = 0;   ///< read: a byte for each slot handed back (standard input)
    int notices = 1;   ///< written: a byte for each frame in place (standard output)
    std::size_t slots = 1;
    std::uint64_t first = 0;      ///< bytes from the memory's start to slot 0's top row
    std::int64_t stride = 0;      ///< bytes from a row to the one below it; negative where rows run upward
    std::uint64_t slotBytes = 0;  ///< bytes from a slot to the next
};

/// The stream's writer into `ring`: the frames' BGRA, rows top-down, each where the ring puts
/// it. begin() refuses, with a HostError, a ring whose slots do not all lie in its memory.
std::unique_ptr<FrameSink> makeFrameRingSink(const FrameRing& ring);

}  // namespace spring::host
