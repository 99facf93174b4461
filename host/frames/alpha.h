#pragma once
// A transparent render's pixels come out of OpenGL premultiplied by their coverage. PNG
// wants them straight; a video, which has no alpha, wants them over the background.

#include <cstddef>
#include <cstdint>

namespace spring::host {

/// BGRA premultiplied to BGRA straight: each colour divided by its alpha, rounded.
void straightAlpha(const std::uint8_t* premultiplied, std::uint8_t* straight, std::size_t pixels);
/// BGRA premultiplied laid over the opaque `background` (BGRA): an opaque picture.
void overBackground(const std::uint8_t* premultiplied, const std::uint8_t background[4], std::uint8_t* opaque,
                    std::size_t pixels);

}  // namespace spring::host
