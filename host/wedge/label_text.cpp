#include "host/wedge/label_text.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cmath>

namespace spring::host {

namespace {

constexpr int margin = 2;       // font pixels around the text
constexpr int lineHeight = 10;  // font pixels from one line to the next (the font's own is 12)

/// One vertex of the font's quads: x, y, z and a colour, as stb_easy_font_print lays it out.
struct FontVertex {
    float x, y, z;
    std::uint8_t colour[4];
};

}  // namespace

Label::Label(const std::vector<TextLine>& lines, int scale) {
    scale = std::max(1, scale);
    int right = 0, bottom = 0;
    std::vector<FontVertex> quads;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string text = lines[k].text;  // the font takes a char*
        quads.resize(4 * 16 * (text.size() + 1));  // a character is at most a few strokes
        const int count = stb_easy_font_print(0, 0, text.data(), nullptr, quads.data(),
                                              static_cast<int>(quads.size() * sizeof(FontVertex)));
        const int top = margin + static_cast<int>(k) * lineHeight;
        for (int q = 0; q < count; ++q) {
            const FontVertex* v = &quads[4 * static_cast<std::size_t>(q)];
            float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
            for (int c = 1; c < 4; ++c) {
                x0 = std::min(x0, v[c].x), x1 = std::max(x1, v[c].x);
                y0 = std::min(y0, v[c].y), y1 = std::max(y1, v[c].y);
            }
            // The font's strokes lie on whole units.
            const Rect r{(margin + static_cast<int>(std::lround(x0))) * scale, (top + static_cast<int>(std::lround(y0))) * scale,
                         (margin + static_cast<int>(std::lround(x1))) * scale, (top + static_cast<int>(std::lround(y1))) * scale,
                         lines[k].bgra};
            strokes_.push_back(r);
            right = std::max(right, r.x1);
            bottom = std::max(bottom, r.y1);
        }
    }
    width_ = strokes_.empty() ? 0 : right + margin * scale;
    height_ = strokes_.empty() ? 0 : bottom + margin * scale;
}

void Label::draw(std::uint8_t* top, std::ptrdiff_t stride, int pictureWidth, int pictureHeight, int x, int y) const {
    if (strokes_.empty()) return;
    auto pixel = [&](int px, int py) { return top + static_cast<std::ptrdiff_t>(py) * stride + 4 * px; };
    const int boxRight = std::min(pictureWidth, x + width_), boxBottom = std::min(pictureHeight, y + height_);
    for (int py = std::max(0, y); py < boxBottom; ++py)
        for (int px = std::max(0, x); px < boxRight; ++px) {
            std::uint8_t* p = pixel(px, py);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 3 / 10);
        }
    for (const Rect& r : strokes_)
        for (int py = std::max(y + r.y0, 0); py < std::min(y + r.y1, boxBottom); ++py)
            for (int px = std::max(x + r.x0, 0); px < std::min(x + r.x1, boxRight); ++px)
                std::copy(r.bgra.begin(), r.bgra.end(), pixel(px, py));
}

}  // namespace spring::host
