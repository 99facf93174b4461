/*
 * Converts premultiplied BGRA pixels in 8-bit integer arithmetic, either dividing the alpha out of
 * the colours or filling what it leaves clear with a background.
 */
#include "host/frames/alpha.h"

#include <algorithm>

namespace spring::host {

void straightAlpha(const std::uint8_t* premultiplied, std::uint8_t* straight, std::size_t pixels) {
    for (std::size_t p = 0; p < 4 * pixels; p += 4) {
        const unsigned a = premultiplied[p + 3];
        // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives 16384 / 128 = 128. A colour
        // above its alpha is capped at 255.
        for (std::size_t c = 0; c < 3; ++c)
            straight[p + c] = a == 0 ? 0
                                     : static_cast<std::uint8_t>(
                                           std::min(255u, (premultiplied[p + c] * 255u + a / 2) / a));
        straight[p + 3] = static_cast<std::uint8_t>(a);
    }
}

void overBackground(const std::uint8_t* premultiplied, const std::uint8_t background[4], std::uint8_t* opaque,
                    std::size_t pixels) {
    for (std::size_t p = 0; p < 4 * pixels; p += 4) {
        // The background's share: at alpha 128 it is 127, so white adds 127.
        const unsigned clear = 255u - premultiplied[p + 3];
        for (std::size_t c = 0; c < 3; ++c)
            opaque[p + c] = static_cast<std::uint8_t>(
                std::min(255u, premultiplied[p + c] + (clear * background[c] + 127u) / 255u));
        opaque[p + 3] = 255;
    }
}

}  // namespace spring::host
