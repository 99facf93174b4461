#pragma once
// A wedge's cells: every combination of the varied values, each cell a render of its own with
// those values set, writing into its own folder among the cells'; and the grid they tile into.
// The plan is saved beside the cells (wedge.json), so that cells rendered anywhere can be
// assembled later from that folder alone.

#include <cstddef>
#include <string>
#include <vector>

#include "host/outputs/frame_sink.h"
#include "host/cli/vary.h"

namespace spring::host {

/// One output every cell writes into its folder: the render option and the name in the folder.
struct CellOutput {
    std::string option;  ///< "--out", "--trace", "--pc2"
    std::string name;    ///< "frames/", "cell.mp4", "t.csv"
};

struct WedgeCell {
    std::size_t number = 0;      ///< from 1; the last --vary changes fastest
    std::vector<double> values;  ///< one per varied control
    std::string folder;          ///< its folder among the cells': "cell_0001"
};

struct WedgePlan {
    std::vector<std::string> controls;  ///< the varied controls' labels as registered
    std::vector<std::string> keys;      ///< the controls as --vary named them, for the cells' --set
    std::vector<WedgeCell> cells;
    int columns = 1;                    ///< of the video grid
    int width = 0, height = 0;          ///< of a cell's picture
    std::size_t frames = 0;
    double fps = 60.0;
    std::vector<std::string> renderArguments;  ///< the render options as given, every cell's
    std::vector<CellOutput> outputs;    ///< what every cell writes; the first is its PNG sequence
    VideoQuality quality = VideoQuality::normal;  ///< the cells' videos' (--quality), and so the grid's
    int sheetColumns = 4, sheetRows = 3;  ///< the cells' contact sheets' tiles (--sheet), a sheet row's
    std::size_t startFrame = 0;           ///< the number of the cells' first frame (--start-frame)

    int rows() const;
    /// "velocity z=5", a line per varied control.
    std::vector<std::string> labelLines(const WedgeCell& cell) const;
    /// The same on one line, for messages.
    std::string label(const WedgeCell& cell) const;
    /// How a cell hands its frames to the grid: as its PNG sequence, on its standard output
    /// (`--out -`), or on both (its sequence kept).
    enum class Frames { sequence, stream, streamAndSequence };
    /// The cell's render command after the executable: "render", the render options, a --set
    /// per varied control (after the user's, so that it wins), its outputs in its folder under
    /// `cellsDirectory`.
    std::vector<std::string> command(const WedgeCell& cell, const std::string& cellsDirectory,
                                     Frames frames = Frames::sequence) const;
};

/// The plan file's name in the cells' folder.
inline constexpr const char* planFileName = "wedge.json";
/// The PNG sequence in each cell's folder that the grid is tiled from.
inline constexpr const char* framesFolder = "frames/";

/// Every combination of the varies' values, the first --vary changing slowest. With two or
/// more varies the grid has a column per value of the last, so that it reads as a table;
/// with one it is about square.
std::vector<WedgeCell> wedgeCells(const std::vector<Vary>& varies);
int gridColumns(const std::vector<Vary>& varies, std::size_t cells);

/// Writes the plan as JSON to `path`, with every cell's command line as `executable` runs it
/// from the cells' folder's parent, the folder being `cellsDirectory`; throws HostError naming
/// `shownAs`.
void savePlan(const WedgePlan& plan, const std::string& path, const std::string& shownAs,
              const std::string& executable, const std::string& cellsDirectory);
/// Reads a plan that savePlan wrote; throws HostError for anything missing or malformed.
WedgePlan loadPlan(const std::string& path);



}  // namespace spring::host
