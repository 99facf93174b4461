#pragma once
// A PNG read back whole as top-down RGBA, and the colours of what the host draws.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace spring::testing {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  ///< top-down

    const std::uint8_t* at(int x, int y) const { return &rgba[4 * (static_cast<std::size_t>(y) * width + x)]; }
    /// Pixels for which is(red, green, blue) holds, among those not left transparent.
    template <typename F>
    int count(F is) const {
        int n = 0;
        for (std::size_t k = 0; k + 3 < rgba.size(); k += 4) n += rgba[k + 3] > 0 && is(rgba[k], rgba[k + 1], rgba[k + 2]);
        return n;
    }
    /// Pixels of the ball's colour (0.8, 0.3, 0.8 lit: red and blue well above green) and of
    /// the wall's (0.3, 0.8, 0.8: green and blue well above red).
    int ballPixels() const { return count([](int r, int g, int b) { return r > g + 40 && b > g + 40; }); }
    int wallPixels() const { return count([](int r, int g, int b) { return g > r + 25 && b > r + 25; }); }
};

inline Picture readPng(const std::filesystem::path& path) {
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return picture;
}

}  // namespace spring::testing
