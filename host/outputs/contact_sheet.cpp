#include "host/outputs/contact_sheet.h"

#include <algorithm>
#include <optional>

#include "host/outputs/png_file.h"

namespace spring::host {

namespace {

constexpr int gap = 2;  // pixels between tiles and around them
constexpr std::uint8_t background[4] = {44, 40, 40, 255};  // BGRA

}  // namespace

ContactSheet::ContactSheet(int width, int height, std::size_t frames, int columns, int rows)
    : width_(width), height_(height) {
    const std::size_t tiles = std::min(frames, static_cast<std::size_t>(columns * rows));
    for (std::size_t k = 0; k < tiles; ++k)
        picked_.push_back(tiles == 1 ? 0 : (k * (frames - 1) + (tiles - 1) / 2) / (tiles - 1));
    scale_ = std::max(1, std::min({columns, width, height}));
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

void ContactSheet::take(std::size_t frame, const std::uint8_t* bgra) {
    const auto tile = static_cast<int>(std::lower_bound(picked_.begin(), picked_.end(), frame) - picked_.begin());
    const int left = gap + (tile % columns_) * (tileWidth_ + gap);
    const int top = gap + (tile / columns_) * (tileHeight_ + gap);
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

void ContactSheet::save(const std::string& path, const std::string& shownAs) const {
    writePng(path, pixels_.data(), sheetWidth_, sheetHeight_, false, false, shownAs);
}

namespace {

class ContactSheetSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const Shot& shot) override { sheet_.emplace(shot.width, shot.height, shot.frames); }
    void frame(const Frame& frame) override {
        if (sheet_->wants(frame.index)) sheet_->take(frame.index, frame.bgra);
    }
    void end() override { sheet_->save(output().temporary(), path()); }

private:
    std::optional<ContactSheet> sheet_;
};

}  // namespace

std::unique_ptr<FrameSink> makeContactSheetSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ContactSheetSink>(std::move(output));
}

}  // namespace spring::host
