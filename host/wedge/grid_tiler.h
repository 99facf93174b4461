#pragma once
// The wedge's grid, tiled from what its cells rendered: every cell's PNG sequence read back
// frame by frame into a video of the cells side by side (each at its own size, with its
// label), and into a contact sheet with one row of frames per cell. A wedge run and an
// --assemble both tile here, so that the same cells give the same grid.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/outputs/pending_output.h"
#include "host/outputs/video_encoder.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

struct GridCell {
    std::vector<std::string> frames;  ///< its PNG sequence, a file a frame in order; empty when it failed
    std::vector<std::string> label;   ///< its varied values, a line each
};

/// A cell's PNG sequence in `folder`: its frame_*.png in name order, or why it is not a whole
/// sequence of `frames` frames.
struct CellFrames {
    std::vector<std::string> files;
    std::string problem;  ///< empty when the sequence is whole
};
CellFrames findCellFrames(const std::string& folder, std::size_t frames);

/// Where the cells lie in the video grid: a row of `columns` cells after another, two pixels
/// apart and from the edges.
struct GridLayout {
    explicit GridLayout(const WedgePlan& plan);
    int columns, rows, cellWidth, cellHeight;
    int width, height;  ///< of the grid
    int left(std::size_t cell) const;
    int top(std::size_t cell) const;
};

/// The grid as a contact sheet: a row per cell, its label and then the frames that the
/// render's own contact sheet picks, scaled down as far as it scales them.
class WedgeSheet {
public:
    WedgeSheet(const WedgePlan& plan, const std::vector<GridCell>& cells);

    /// The frames that have a tile, increasing.
    const std::vector<std::size_t>& picked() const { return picked_; }
    /// Scales cell `cell`'s frame of tile `tile` into place: a BGRA picture of the cell's size
    /// whose top row is at `top`, the next `stride` bytes on. Cells may be taken in parallel.
    void take(std::size_t cell, std::size_t tile, const std::uint8_t* top, std::ptrdiff_t stride);
    /// Writes the sheet as PNG to `path`; throws HostError naming `shownAs`.
    void save(const std::string& path, const std::string& shownAs) const;

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int cellWidth_, cellHeight_, scale_, tileWidth_, tileHeight_;
    int tilesLeft_, rowHeight_, width_, height_;
    std::vector<std::size_t> picked_;
    std::vector<std::uint8_t> pixels_;  ///< BGRA, rows top-down
};

/// A video of the grid, written to its output's temporary.
struct GridVideo {
    PendingOutput* output;
    VideoEncoder::Format format;
};

/// Tiles every frame that the outputs need: each of `videos` gets the whole grid every frame
/// (an MP4 at `quality`) and is complete on return; `sheet`, when given, gets its tiles.
/// `progress` hears how many of how many grid frames are done. Throws HostError when a cell's
/// frame cannot be read or a video cannot be written.
void tileWedge(const WedgePlan& plan, const std::vector<GridCell>& cells, const std::vector<GridVideo>& videos,
               VideoQuality quality, WedgeSheet* sheet, const std::function<void(std::size_t, std::size_t)>& progress);

}  // namespace spring::host
