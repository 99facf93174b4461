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

}  // namespace

std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles) {
    tiles = std::min(frames, tiles);
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < tiles; ++k)
        picked.push_back(tiles == 1 ? 0 : (k * (frames - 1) + (tiles - 1) / 2) / (tiles - 1));
    return picked;
}

int sheetScale(int width, int height, int columns) {
    if (width >= sheetTileWidth) return std::max(1, std::min(width / sheetTileWidth, height));
    return std::max(1, std::min({columns, width, height}));
}

ContactSheet::ContactSheet(int width, int height, std::size_t frames, int columns, int rows, int scale)
    : width_(width), height_(height) {
    picked_ = sheetFrames(frames, static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const std::size_t tiles = picked_.size();
    scale_ = scale > 0 ? std::min({scale, width, height}) : std::max(1, std::min({columns, width, height}));
    tileWidth_ = width / scale_;
    tileHeight_ = height / scale_;
    columns_ = static_cast<int>(std::min(tiles, static_cast<std::size_t>(columns)));
    const int usedRows = tiles == 0 ? 0 : static_cast<int>((tiles + static_cast<std::size_t>(columns_) - 1) /
                                                             static_cast<std::size_t>(columns_));
    sheetWidth_ = gap + std::max(1, columns_) * (tileWidth_ + gap);
    sheetHeight_ = gap + std::max(1, usedRows) * (tileHeight_ + gap);
    pixels_.resize(4 * static_cast<std::size_t>(sheetWidth_) * static_cast<std::size_t>(sheetHeight_));
    for (std::size_t p = 0; p < pixels_.size(); p += 4) std::copy(background, background + 4, &pixels_[p]);
}

bool ContactSheet::wants(std::size_t frame) const {
    return std::binary_search(picked_.begin(), picked_.end(), frame);
}

std::pair<int, int> ContactSheet::corner(std::size_t frame) const {
    const auto tile = static_cast<int>(std::lower_bound(picked_.begin(), picked_.end(), frame) - picked_.begin());
    return {gap + (tile % columns_) * (tileWidth_ + gap), gap + (tile / columns_) * (tileHeight_ + gap)};
}

void ContactSheet::take(std::size_t frame, const std::uint8_t* bgra) {
    const auto [left, top] = corner(frame);
    const int area = scale_ * scale_;
    for (int ty = 0; ty < tileHeight_; ++ty) {
        std::uint8_t* out = &pixels_[4 * (static_cast<std::size_t>(top + ty) * static_cast<std::size_t>(sheetWidth_) +
                                          static_cast<std::size_t>(left))];
        for (int tx = 0; tx < tileWidth_; ++tx) {
            // The mean of the scale x scale block; the frame's top row is its last in memory.
            unsigned sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < scale_; ++j) {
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
    // The font's glyphs are built of axis-aligned quads in its own pixels, a line 12 tall;
    // bigger tiles get it scaled by a whole factor.
    std::string line = text;
    const int scale = std::max(1, tileHeight_ / 64), pad = 2 * scale;
    const int boxWidth = stb_easy_font_width(line.data()) * scale + 2 * pad;
    const int boxHeight = 7 * scale + 2 * pad;  // digits and lower case stand 7 tall from y = 0
    if (boxWidth > tileWidth_ || 3 * boxHeight > tileHeight_) return;
    const auto [left, top] = corner(frame);
    auto pixel = [this](int x, int y) {
        return &pixels_[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(sheetWidth_) +
                             static_cast<std::size_t>(x))];
    };
    for (int y = top; y < top + boxHeight; ++y)
        for (int x = left; x < left + boxWidth; ++x) {
            std::uint8_t* p = pixel(x, y);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 2 / 5);
            p[3] = 255;
        }
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    std::vector<Vertex> quads(4 * 16 * (line.size() + 1));
    const int count = stb_easy_font_print(0, 0, line.data(), nullptr, quads.data(),
                                          static_cast<int>(quads.size() * sizeof(Vertex)));
    for (int q = 0; q < count; ++q) {
        const Vertex* v = &quads[4 * static_cast<std::size_t>(q)];
        const int x0 = left + pad + static_cast<int>(v[0].x * scale), x1 = left + pad + static_cast<int>(v[2].x * scale);
        const int y0 = top + pad + static_cast<int>(v[0].y * scale), y1 = top + pad + static_cast<int>(v[2].y * scale);
        for (int y = std::max(y0, top); y < std::min(y1, top + boxHeight); ++y)
            for (int x = std::max(x0, left); x < std::min(x1, left + boxWidth); ++x) {
                std::uint8_t* p = pixel(x, y);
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
        sheet_.emplace(shot.width, shot.height, shot.frames, shot.sheetColumns, shot.sheetRows,
                       sheetScale(shot.width, shot.height, shot.sheetColumns));
        startFrame_ = shot.startFrame;
    }
    void frame(const Frame& frame) override {
        if (!sheet_->wants(frame.index)) return;
        sheet_->take(frame.index, frame.bgra);
        char text[64];
        std::snprintf(text, sizeof text, "%zu  %.3f s", startFrame_ + frame.index, frame.time);
        sheet_->label(frame.index, text);
    }
    void end() override { sheet_->save(output().temporary(), path()); }

private:
    std::optional<ContactSheet> sheet_;
    std::size_t startFrame_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> makeContactSheetSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ContactSheetSink>(std::move(output));
}

}  // namespace spring::host
