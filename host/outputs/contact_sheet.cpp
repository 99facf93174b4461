/*
 * Chooses which of a shot's frames get a tile, shrinks each into one BGRA picture and writes that
 * as PNG. The free functions settle frames, scale and layout from numbers alone, so a sheet's size
 * is known before its pixels are allocated. The sink makes the sheet in begin(), since its size
 * depends on the shot, fills and labels tiles as wanted frames arrive, and saves in end(). The
 * picked frames must stay sorted: a frame's position among them is its tile number.
 */
#include "host/outputs/contact_sheet.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include "host/frames/png_file.h"

namespace spring::host {

namespace {

constexpr int gap = 2;  // pixels between tiles and around them
constexpr std::uint8_t background[4] = {44, 40, 40, 255};  // BGRA
// The font's glyphs are built of axis-aligned quads in its own pixels; digits and lower case
// stand 7 tall from y = 0. A strip under a tile holds one line of them with room around.
constexpr int glyphHeight = 7, stripPad = 2;

/// The font's scale for tiles of `tileHeight`: small, growing only on the largest tiles.
int labelScale(int tileHeight) { return std::max(1, tileHeight / 256); }

}  // namespace

std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles) {
    // No more tiles than frames, so the spacing below is at least one frame and no frame comes
    // twice.
    tiles = std::min(frames, tiles);
    std::vector<std::size_t> picked;
    // Adding half the divisor rounds to the nearest frame: of 300 frames on 12 tiles, k = 1 gives
    // (299 + 5) / 11 = 27 and k = 11 gives 299. A single tile takes frame 0, as the divisor would
    // be 0.
    for (std::size_t k = 0; k < tiles; ++k)
        picked.push_back(tiles == 1 ? 0 : (k * (frames - 1) + (tiles - 1) / 2) / (tiles - 1));
    return picked;
}

std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles, const std::vector<ShotEvent>& events) {
    tiles = std::min(frames, tiles);
    std::vector<std::size_t> wanted;
    // The order of the kinds is their priority when tiles run short. The first event of a kind
    // that lies within the shot is taken, the others of its kind are passed over.
    for (const EventKind kind : {EventKind::wallContactBegins, EventKind::deepestSquash, EventKind::rebound, EventKind::landing})
        for (const ShotEvent& e : events)
            if (e.kind == kind && e.frame < frames) {
                wanted.push_back(e.frame);
                break;
            }
    if (frames > 0) wanted.insert(wanted.end(), {frames - 1, 0});
    std::vector<std::size_t> picked;
    // Two events may fall on one frame, or on the first or last; such a frame takes one tile only.
    for (std::size_t frame : wanted)
        if (picked.size() < tiles && std::find(picked.begin(), picked.end(), frame) == picked.end()) picked.push_back(frame);
    std::sort(picked.begin(), picked.end());
    // Reached with a tile to spare only if everything wanted was picked, so the first and last
    // frame are both in and there is at least one gap. Ten frames on four tiles without events go
    // from 0, 9 to 0, 4, 9 and then 0, 4, 6, 9.
    while (picked.size() < tiles) {
        std::size_t widest = 0;
        for (std::size_t k = 1; k + 1 < picked.size(); ++k)
            if (picked[k + 1] - picked[k] > picked[widest + 1] - picked[widest]) widest = k;
        const std::size_t span = picked[widest + 1] - picked[widest];
        if (span < 2) break;  // every frame has its tile
        picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(widest) + 1, picked[widest] + span / 2);
    }
    return picked;
}

// Whole division keeps the tile at least sheetTileWidth wide: 1919 / 480 is 3, for tiles of 639.
// The height bounds the scale too, so that a very flat frame keeps a tile one pixel tall.
int sheetScale(int width, int height, int columns) {
    if (width >= sheetTileWidth) return std::max(1, std::min(width / sheetTileWidth, height));
    return std::max(1, std::min({columns, width, height}));
}

ContactSheet::ContactSheet(int width, int height, std::size_t frames, int columns, int rows, int scale)
    : ContactSheet(width, height, sheetFrames(frames, static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
                   columns, scale) {}

namespace {

/// A sheet's tiles and their places.
struct SheetLayout {
    int scale, tileWidth, tileHeight, columns, strip, sheetWidth, sheetHeight;
};

// Scale gives the tile, the tile its strip, and all three the sheet. Frames of 960 x 540 at scale
// 2, twelve in four columns, make tiles of 480 x 270 with strips of 11, on a sheet of 1930 x 851.
SheetLayout layoutOf(int width, int height, std::size_t tiles, int columns, int scale) {
    SheetLayout l;
    l.scale = scale > 0 ? std::min({scale, width, height}) : std::max(1, std::min({columns, width, height}));
    l.tileWidth = width / l.scale;
    l.tileHeight = height / l.scale;
    l.columns = static_cast<int>(std::min(tiles, static_cast<std::size_t>(columns)));
    // Rounded up, so that a last row partly filled counts: ten tiles in four columns take three
    // rows. Without tiles the column count is 0 and must not divide.
    const int usedRows = tiles == 0 ? 0 : static_cast<int>((tiles + static_cast<std::size_t>(l.columns) - 1) /
                                                             static_cast<std::size_t>(l.columns));
    l.strip = l.tileWidth >= labelledTileWidth ? (glyphHeight + 2 * stripPad) * labelScale(l.tileHeight) : 0;
    // Room for one tile is kept even when there is none, so the sheet never has an empty side.
    l.sheetWidth = gap + std::max(1, l.columns) * (l.tileWidth + gap);
    l.sheetHeight = gap + std::max(1, usedRows) * (l.tileHeight + l.strip + gap);
    return l;
}

}  // namespace

ContactSheet::Size ContactSheet::sizeOf(int width, int height, std::size_t tiles, int columns, int scale) {
    const SheetLayout l = layoutOf(width, height, tiles, columns, scale);
    return {l.sheetWidth, l.sheetHeight, 4 * static_cast<std::uint64_t>(l.sheetWidth) * static_cast<std::uint64_t>(l.sheetHeight)};
}

ContactSheet::ContactSheet(int width, int height, std::vector<std::size_t> picked, int columns, int scale)
    : width_(width), height_(height), picked_(std::move(picked)) {
    // The count comes from picked_, because the parameter has been moved from by now.
    const SheetLayout l = layoutOf(width, height, picked_.size(), columns, scale);
    scale_ = l.scale;
    tileWidth_ = l.tileWidth;
    tileHeight_ = l.tileHeight;
    columns_ = l.columns;
    strip_ = l.strip;
    sheetWidth_ = l.sheetWidth;
    sheetHeight_ = l.sheetHeight;
    pixels_.resize(4 * static_cast<std::size_t>(sheetWidth_) * static_cast<std::size_t>(sheetHeight_));
    for (std::size_t p = 0; p < pixels_.size(); p += 4) std::copy(background, background + 4, &pixels_[p]);
}

bool ContactSheet::wants(std::size_t frame) const {
    return std::binary_search(picked_.begin(), picked_.end(), frame);
}

// Holds only for a frame that wants() accepts: another would get the place of the next picked
// frame, or one past the last tile.
std::pair<int, int> ContactSheet::corner(std::size_t frame) const {
    const auto tile = static_cast<int>(std::lower_bound(picked_.begin(), picked_.end(), frame) - picked_.begin());
    return {gap + (tile % columns_) * (tileWidth_ + gap), gap + (tile / columns_) * (tileHeight_ + strip_ + gap)};
}

void ContactSheet::take(std::size_t frame, const std::uint8_t* bgra) {
    const auto [left, top] = corner(frame);
    const int area = scale_ * scale_;
    // Where the scale does not divide the frame evenly, the columns and rows left over at its
    // right and bottom edges are not read.
    for (int ty = 0; ty < tileHeight_; ++ty) {
        std::uint8_t* out = &pixels_[4 * (static_cast<std::size_t>(top + ty) * static_cast<std::size_t>(sheetWidth_) +
                                          static_cast<std::size_t>(left))];
        for (int tx = 0; tx < tileWidth_; ++tx) {
            // The mean of the scale x scale block; the frame's top row is its last in memory.
            unsigned sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < scale_; ++j) {
                // Turns the picture upright: with 540 rows and scale 2, the tile's top row
                // averages rows 539 and 538 of memory.
                const int row = height_ - 1 - (ty * scale_ + j);
                const std::uint8_t* in = bgra + 4 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                                     static_cast<std::size_t>(tx * scale_));
                for (int i = 0; i < scale_; ++i)
                    for (int c = 0; c < 4; ++c) sum[c] += in[4 * i + c];
            }
            for (int c = 0; c < 4; ++c) out[4 * tx + c] = static_cast<std::uint8_t>(sum[c] / static_cast<unsigned>(area));
        }
    }
}

void ContactSheet::label(std::size_t frame, const std::string& text) {
    if (strip_ == 0) return;
    // A copy, as stb_easy_font takes its text through a pointer to non-const char.
    std::string line = text;
    const int scale = labelScale(tileHeight_), pad = stripPad * scale;
    if (stb_easy_font_width(line.data()) * scale + 2 * pad > tileWidth_) return;
    const auto [left, tileTop] = corner(frame);
    const int top = tileTop + tileHeight_;  // the strip's, on the sheet's background
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    // Sixteen quads are allowed for each character, four vertices each; stb_easy_font stops at the
    // end of the buffer it is given. Vertex has the 16-byte layout that it writes.
    std::vector<Vertex> quads(4 * 16 * (line.size() + 1));
    const int count = stb_easy_font_print(0, 0, line.data(), nullptr, quads.data(),
                                          static_cast<int>(quads.size() * sizeof(Vertex)));
    for (int q = 0; q < count; ++q) {
        const Vertex* v = &quads[4 * static_cast<std::size_t>(q)];
        // Vertices 0 and 2 are opposite corners of a quad, enough for an axis-aligned rectangle.
        const int x0 = left + pad + static_cast<int>(v[0].x * scale), x1 = left + pad + static_cast<int>(v[2].x * scale);
        const int y0 = top + pad + static_cast<int>(v[0].y * scale), y1 = top + pad + static_cast<int>(v[2].y * scale);
        // Clipped to the strip and the tile's width, so that no glyph reaches a neighbour or
        // leaves the pixels.
        for (int y = std::max(y0, top); y < std::min(y1, top + strip_); ++y)
            for (int x = std::max(x0, left); x < std::min(x1, left + tileWidth_); ++x) {
                std::uint8_t* p = &pixels_[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(sheetWidth_) +
                                                static_cast<std::size_t>(x))];
                p[0] = p[1] = p[2] = 235;
                p[3] = 255;
            }
    }
}

void ContactSheet::save(const std::string& path, const std::string& shownAs) const {
    writePng(path, pixels_.data(), sheetWidth_, sheetHeight_, false, false, shownAs);
}

namespace {

class ContactSheetSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override {
        const int scale = sheetScale(shot.width, shot.height, shot.sheetColumns);
        if (shot.sheetFrames.empty())
            sheet_.emplace(shot.width, shot.height, shot.frames, shot.sheetColumns, shot.sheetRows, scale);
        else
            sheet_.emplace(shot.width, shot.height, shot.sheetFrames, shot.sheetColumns, scale);
        startFrame_ = shot.startFrame;
    }
    void frame(const Frame& frame) override {
        if (!sheet_->wants(frame.index)) return;
        sheet_->take(frame.index, frame.bgra);
        char text[64];
        // The label counts from the start frame, the tile is found by the index within the run:
        // with start frame 120, index 5 reads 125.
        std::snprintf(text, sizeof text, "%zu  %.3f s", startFrame_ + frame.index, frame.time);
        sheet_->label(frame.index, text);
    }
    void end() override { sheet_->save(output().temporary(), path()); }

private:
    // Empty until begin(); frame() and end() use it unasked, so begin() has to come first.
    std::optional<ContactSheet> sheet_;
    std::size_t startFrame_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> makeContactSheetSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ContactSheetSink>(std::move(output));
}

}  // namespace spring::host
