#pragma once
// A contact sheet: frames of a shot (evenly spaced, or those of its events, or as listed),
// scaled down, in a grid on one picture, each with its number and time in a strip under it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/frames/frame_sink.h"
#include "host/outputs/shot_events.h"

namespace spring::host {

/// The narrowest tile a sheet scales a frame down to, where the frame is at least as wide.
constexpr int sheetTileWidth = 480;
/// The narrowest tile that has its label, in a strip under it: "299  4.983 s" fits.
constexpr int labelledTileWidth = 64;

/// The frames a sheet of at most `tiles` tiles shows of a shot of `frames`: evenly spaced,
/// the first and the last included, increasing.
std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles);
/// The same catching what the shot did: the first wall contact, the deepest squash, the
/// rebound and the landing, the last frame and the first, in that order while tiles last;
/// the rest each in the middle of the widest gap left. Increasing.
std::vector<std::size_t> sheetFrames(std::size_t frames, std::size_t tiles, const std::vector<ShotEvent>& events);

/// Which frames a contact sheet shows.
struct SheetFrames {
    enum class Mode { even, events, list } mode = Mode::even;
    std::vector<std::size_t> list;  ///< with Mode::list: the frames, increasing, each once
};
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
    /// A sheet of the frames `picked` (increasing), `columns` a row, as many rows as they take.
    ContactSheet(int width, int height, std::vector<std::size_t> picked, int columns, int scale);
    /// The size in pixels and the bytes of a sheet of `tiles` tiles `columns` a row, before it
    /// is made, so that its memory can be reckoned first.
    struct Size {
        int width, height;
        std::uint64_t bytes;
    };
    static Size sizeOf(int width, int height, std::size_t tiles, int columns, int scale);

    /// Whether frame `frame` has a tile.
    bool wants(std::size_t frame) const;
    /// Scales frame `frame` (BGRA, rows bottom-up as OpenGL reads them) into its tile.
    void take(std::size_t frame, const std::uint8_t* bgra);
    /// Writes `text` (ASCII, one line) small into the strip under frame `frame`'s tile; left
    /// out where the tile is too narrow for a strip (or the text for the tile).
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
    int strip_;             ///< the label's strip under each tile, pixels tall; 0: none
    int sheetWidth_, sheetHeight_;
    std::vector<std::size_t> picked_;  ///< frame of each tile, increasing
    std::vector<std::uint8_t> pixels_; ///< BGRA, rows top-down
};

/// The table's writer for .png: a sheet of the run's frames.
std::unique_ptr<FrameSink> makeContactSheetSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
