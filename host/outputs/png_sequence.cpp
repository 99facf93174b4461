/*
 * Writes each frame as its own numbered PNG in the output's temporary directory, while messages
 * name the path the user gave. Nothing is held between frames, so end has nothing to finish.
 */
#include "host/outputs/png_sequence.h"

#include <cstdio>
#include <optional>

#include "host/frames/png_file.h"

namespace spring::host {

PngSequence::PngSequence(std::string directory, int width, int height, std::string shownAs)
    : directory_(std::move(directory)), width_(width), height_(height), shownAs_(std::move(shownAs)) {}

std::string PngSequence::fileName(std::size_t frame) {
    char name[32];
    // Five digits are a minimum: 7 gives frame_00007.png and 123456 gives frame_123456.png. Even a
    // 20-digit number fits, at 31 bytes with the terminating zero.
    std::snprintf(name, sizeof name, "frame_%05zu.png", frame);
    return name;
}

void PngSequence::write(std::size_t frame, const std::uint8_t* bgra) {
    // Fast compression: a sequence is the intermediate for another tool, and size matters less.
    writePng(directory_ + "/" + fileName(frame), bgra, width_, height_, true, true, shownAs_);
}

namespace {

class PngSequenceSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override {
        sequence_.emplace(output().temporary(), shot.width, shot.height, path());
        startFrame_ = shot.startFrame;
    }
    // Frame indices count from 0 within the shot, so with start frame 48 index 2 becomes
    // frame_00050.png.
    void frame(const Frame& frame) override { sequence_->write(startFrame_ + frame.index, frame.bgra); }
    void end() override {}

private:
    std::optional<PngSequence> sequence_;
    std::size_t startFrame_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> makePngSequenceSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<PngSequenceSink>(std::move(output));
}

}  // namespace spring::host
