#pragma once
// A PNG sequence: every frame as frame_00000.png, frame_00001.png, ... in one directory, the
// numbers counted from the shot's start frame.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/frames/frame_sink.h"

namespace spring::host {

class PngSequence {
public:
    /// Frames of width x height go into `directory`; `shownAs` names it in messages.
    PngSequence(std::string directory, int width, int height, std::string shownAs);
    /// Writes frame number `frame` (BGRA, rows bottom-up as OpenGL reads them). Throws HostError.
    void write(std::size_t frame, const std::uint8_t* bgra);

    /// The file name of frame `frame`.
    static std::string fileName(std::size_t frame);

private:
    std::string directory_;
    int width_, height_;
    std::string shownAs_;
};

/// The table's writer for a directory: one PNG a frame.
std::unique_ptr<FrameSink> makePngSequenceSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
