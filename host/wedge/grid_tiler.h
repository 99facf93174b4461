#pragma once
// The wedge's grid, tiled from what its cells rendered, frame by frame: a video of the cells
// side by side (each at its own size, with its label), and a contact sheet with one row of
// frames per cell. The frames come from the cells' streams while they run, or from their PNG
// sequences (an assembly, or more cells than run at once); both are tiled here, so that the
// same cells give the same grid.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/commit/pending_output.h"
#include "host/outputs/frame_ring.h"
#include "host/video/video_encoder.h"
#include "host/wedge/label_text.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

struct GridCell {
    std::vector<std::string> frames;  ///< its PNG sequence, a file a frame in order, when tiled from files
    std::vector<std::string> label;   ///< its varied values, a line each
    bool failed = false;              ///< drawn empty, with its label and "failed"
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
/// render's own contact sheet picks, each a quarter of the cell each way, and at the head of
/// each column its frame number where a tile can carry a label. The tiles are kept apart until
/// the sheet is saved, when it is laid out with the cells as they ended.
class WedgeSheet {
public:
    explicit WedgeSheet(const WedgePlan& plan);
    /// The bytes a sheet of `plan`'s cells holds at most: its tiles, and the picture it is
    /// laid out into when it is saved.
    static std::uint64_t bytes(const WedgePlan& plan);
    /// How many tiles each cell has: a frame of the plan's list each, else as many as the
    /// sheet's columns and rows hold, at most a frame each.
    static std::size_t tilesOf(const WedgePlan& plan);

    /// The frames that have a tile, increasing.
    const std::vector<std::size_t>& picked() const { return picked_; }
    /// Scales cell `cell`'s frame of tile `tile` into that tile: a BGRA picture of the cell's
    /// size whose top row is at `top`, the next `stride` bytes on. Cells may be taken in parallel.
    void take(std::size_t cell, std::size_t tile, const std::uint8_t* top, std::ptrdiff_t stride);
    /// Writes the sheet as PNG to `path`, a failed cell's row with its label and "failed" and
    /// no frames; throws HostError naming `shownAs`.
    void save(const std::vector<GridCell>& cells, const std::string& path, const std::string& shownAs) const;

private:
    std::uint8_t* tile(std::size_t cell, std::size_t tile);

    int cellWidth_, cellHeight_, scale_, tileWidth_, tileHeight_;
    std::size_t startFrame_;
    std::vector<std::size_t> picked_;
    std::vector<std::uint8_t> tiles_;  ///< BGRA, top-down: every cell's tiles in turn
};

/// A video of the grid, written to its output's temporary.
struct GridVideo {
    PendingOutput* output;
    VideoEncoder::Format format;
};

/// The grid's frames, handed to its outputs one by one: each video gets the whole grid every
/// frame (an MP4 at the plan's quality), the sheet its tiles. The cells' pictures are put in
/// place in one of a few grids, so that the next frames can arrive while one is written, and
/// each is labelled and converted for an MP4 on its own, by whoever put it there.
///
/// An MP4's grid is converted to YUV 4:2:0 with libyuv, BT.601 in limited range, each chroma
/// sample from its own 2 x 2 pixels: a cell converts alone (with the gap pixels that share
/// its edge's samples) to what the whole grid would give.
///
/// The grids lie in memory of their own that other processes can map (a memfd): a cell's
/// render can draw into its place in them itself (ring()), so that no pixel goes through a
/// pipe.
class GridWriter {
public:
    /// Starts the videos' encoders; `grids` grids to fill (at least 1). Throws HostError.
    GridWriter(const WedgePlan& plan, const std::vector<GridCell>& cells, const std::vector<GridVideo>& videos,
               WedgeSheet* sheet, std::size_t grids);
    /// The bytes `grids` grids of `plan` take (with their planes when an MP4 is written),
    /// and each video's frames in flight.
    static std::uint64_t bytes(const WedgePlan& plan, std::size_t grids, std::size_t videos, bool mp4);
    ~GridWriter();
    GridWriter(const GridWriter&) = delete;
    GridWriter& operator=(const GridWriter&) = delete;

    /// Whether frame n goes into an output: every frame into a video, a sheet's alone into a sheet.
    bool wants(std::size_t n) const;
    std::size_t grids() const { return grids_; }
    /// Where cell `cell`'s picture goes in grid `grid`: its top row, stride() bytes from a row
    /// to the next (negative: the grid is kept bottom-up, as the encoders take OpenGL's frames).
    std::uint8_t* cellTop(std::size_t grid, std::size_t cell);
    std::ptrdiff_t stride() const { return -gridStride_; }
    /// The descriptor of the memory that holds every grid, one after another (close-on-exec).
    int memory() const;
    /// Where cell `cell`'s frames go in that memory, grid g its slot g, for a render that puts
    /// them there itself; its `memory` is this writer's descriptor.
    FrameRing ring(std::size_t cell) const;
    /// Cell `cell`'s frame n is in place in grid `grid`: gives the sheet its tile, labels it
    /// and converts it. Cells may be taken in parallel, from any thread.
    void take(std::size_t grid, std::size_t n, std::size_t cell);
    /// Writes frame n from grid `grid`, where every cell k with shown[k] has been taken; the
    /// others are drawn empty, with their label and "failed". Throws HostError when a video
    /// cannot be written.
    void write(std::size_t grid, std::size_t n, const std::vector<char>& shown);
    /// Completes the videos. Throws HostError, Interrupted.
    void finish();
    /// Calls job(k) for every k below `count` on the writer's threads; rethrows the first
    /// exception one of them threw.
    void parallel(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    class Workers;
    class Memory;
    std::uint8_t* grid(std::size_t grid) const;
    /// Fills the gaps between the cells with the background.
    void fillGaps(std::uint8_t* grid) const;
    /// Converts cell `cell`'s block of grid `grid` (the cell and the gap pixels beside it that
    /// share its chroma samples) into frame n's planes.
    void convert(std::size_t grid, std::size_t n, std::size_t cell);

    const WedgePlan& plan_;
    int gridWidth_, gridHeight_;
    std::ptrdiff_t gridStride_;
    std::vector<int> left_, top_;  ///< each cell's place in the grid
    std::size_t grids_;
    std::unique_ptr<Memory> memory_;  ///< the grids, BGRA, bottom-up, one after another
    std::vector<std::unique_ptr<std::uint8_t[]>> planes_;  ///< frame n's YUV 4:2:0 for an MP4 in n % size, top-down
    std::vector<Label> labels_, failedLabels_;
    int labelInset_;
    WedgeSheet* sheet_;
    bool videos_, mp4_;
    std::unique_ptr<Workers> workers_;
    std::vector<std::unique_ptr<VideoEncoder>> encoders_;
    std::vector<bool> yuv_;  ///< each encoder's input
};

/// Tiles every frame that the outputs need from the cells' PNG sequences (`cells[k].frames`;
/// a failed cell has none), into `writer`, and completes it. `progress` hears how many of how
/// many grid frames are done. Throws HostError when a cell's frame cannot be read or a video
/// cannot be written.
void tileWedge(const WedgePlan& plan, const std::vector<GridCell>& cells, GridWriter& writer,
               const std::function<void(std::size_t, std::size_t)>& progress);

}  // namespace spring::host
