#pragma once
// PNG files through libpng.

#include <cstdint>
#include <string>

namespace spring::host {

/// Writes width x height BGRA pixels (blue, green, red, alpha bytes) to `path`. `bottomUp`: the first row in memory is the
/// picture's bottom row, as OpenGL reads pixels. `fast` trades file size for speed.
/// Throws HostError naming `shownAs` (the name the user gave, not a temporary one).
void writePng(const std::string& path, const std::uint8_t* bgra, int width, int height,
              bool bottomUp, bool fast, const std::string& shownAs);

}  // namespace spring::host
