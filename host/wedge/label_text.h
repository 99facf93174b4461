#pragma once
// Small text burnt into pictures: stb's easy font (a few pixels a stroke), its quads filled as
// whole pixels, on a darkened box so that it reads over any picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spring::host {

struct TextLine {
    std::string text;  ///< ASCII
    std::array<std::uint8_t, 4> bgra{255, 255, 255, 255};
};

class Label {
public:
    /// The lines one below the other, every font pixel `scale` x `scale` picture pixels.
    Label(const std::vector<TextLine>& lines, int scale);

    /// Of the box, text and margin, in pixels.
    int width() const { return width_; }
    int height() const { return height_; }

    /// Draws the box with its top-left corner at (x, y) into a BGRA picture of
    /// `pictureWidth` x `pictureHeight` whose top row starts at `top`, the next row `stride`
    /// bytes on (negative for a picture stored bottom-up); whatever falls outside is left out.
    void draw(std::uint8_t* top, std::ptrdiff_t stride, int pictureWidth, int pictureHeight, int x, int y) const;

private:
    struct Rect {
        int x0, y0, x1, y1;  ///< pixels from the box's corner, y down, ends excluded
        std::array<std::uint8_t, 4> bgra;
    };
    std::vector<Rect> strokes_;
    int width_ = 0, height_ = 0;
};

}  // namespace spring::host
