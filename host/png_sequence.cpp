#include "host/png_sequence.h"

#include <cstdio>

#include "host/png_file.h"

namespace spring::host {

PngSequence::PngSequence(std::string directory, int width, int height, std::string shownAs)
    : directory_(std::move(directory)), width_(width), height_(height), shownAs_(std::move(shownAs)) {}

std::string PngSequence::fileName(std::size_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05zu.png", frame);
    return name;
}

void PngSequence::write(std::size_t frame, const std::uint8_t* bgra) {
    // Fast compression: a sequence is the intermediate for another tool, and size matters less.
    writePng(directory_ + "/" + fileName(frame), bgra, width_, height_, true, true, shownAs_);
}

}  // namespace spring::host
