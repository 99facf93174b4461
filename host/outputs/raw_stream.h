#pragma once
// The frames as raw BGRA on standard output, for a program that reads them as they are drawn
// (an output named "-"): width x height x 4 bytes a frame, rows top-down, one frame after another and
// nothing else; ffmpeg takes it as `-f rawvideo -pix_fmt bgra -s WxH -r FPS -i -`. The pixels
// are a PNG sequence's: straight alpha in a transparent render, opaque otherwise.
//
// A stream has no temporary and takes part in no commit: the reader has every frame once it
// is written. A run that fails stops it early, and its exit status says so.

#include <memory>

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The table's writer for `-`; takes no PendingOutput (null).
std::unique_ptr<FrameSink> makeRawStreamSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
