#pragma once
// A contact sheet: evenly spaced frames of a shot, scaled down, in a grid on one picture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The narrowest tile a sheet scales a frame down to, where the frame is at least as wide.
constexpr int sheetTileWidth = 480;

/// The frames a sheet of at most `tiles` tiles shows of a shot of `frames`: evenly spaced,
/// the first and the last included, increasing.
std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles);
/// Frame pixels per tile pixel, each way, for frames of width x height on a sheet of
/// `columns` columns: a frame at least sheetTileWidth wide by the largest whole factor that
/// keeps its tile that wide (a 960 x 540 frame: 2, tiles of 480 x 270); a narrower one by
/// the column count, so that its sheet stays about a frame wide.
int sheetScale(int width, int height, int columns);

class ContactSheet {
public:
    /// A sheet for a shot of `frames` frames of width x height, at most `columns` x `rows`
    /// tiles, each a frame scaled down by `scale` (a render's sheet: sheetScale()), or with 0
    /// by the column count, so that the sheet is about as wide as a frame.
    ContactSheet(int width, int height, std::size_t frames, int columns = 4, int rows = 3, int scale = 0);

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
