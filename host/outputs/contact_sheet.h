#pragma once
// A contact sheet: evenly spaced frames of a shot, scaled down, in a grid on one picture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/frame_sink.h"

namespace spring::host {

class ContactSheet {
public:
    /// A sheet for a shot of `frames` frames of width x height, at most `columns` x `rows`
    /// tiles; each tile is a frame scaled down by `columns` so the sheet is about as wide
    /// as a frame.
    ContactSheet(int width, int height, std::size_t frames, int columns = 4, int rows = 3);

    /// Whether frame `frame` has a tile.
    bool wants(std::size_t frame) const;
    /// Scales frame `frame` (BGRA, rows bottom-up as OpenGL reads them) into its tile.
    void take(std::size_t frame, const std::uint8_t* bgra);
    /// Writes `text` (ASCII, one line) small into the top left corner of frame `frame`'s
    /// tile, on a dark box; left out where it would cover more than a third of the tile.
    void label(std::size_t frame, const std::string& text);
    /// Writes the sheet as PNG to `path`; throws HostError naming `shownAs`.
    void save(const std::string& path, const std::string& shownAs) const;

    int width() const { return sheetWidth_; }
    int height() const { return sheetHeight_; }
    /// The sheet's BGRA pixels, rows top-down.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    /// The tile's top left corner in the sheet.
    std::pair<int, int> corner(std::size_t frame) const;

    int width_, height_;    ///< of a frame
    int scale_;             ///< frame pixels per tile pixel, each way
    int tileWidth_, tileHeight_, columns_;
    int sheetWidth_, sheetHeight_;
    std::vector<std::size_t> picked_;  ///< frame of each tile, increasing
    std::vector<std::uint8_t> pixels_; ///< BGRA, rows top-down
};

/// The table's writer for .png: a sheet of the run's frames.
std::unique_ptr<FrameSink> makeContactSheetSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
