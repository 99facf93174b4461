#pragma once
// A wedge's cells: every combination of the varied values, each cell a render of its own with
// those values set, writing into its own folder among the cells'; and the grid they tile into.
// The plan is saved beside the cells (wedge.json), so that cells rendered anywhere can be
// assembled later from that folder alone.

#include <cstddef>
#include <string>
#include <vector>

#include "host/frames/frame_sink.h"
#include "host/session/controls.h"
#include "host/shot/shot_def.h"
#include "host/values/vary.h"
#include "host/wedge/wedge_def.h"

namespace spring::host {

struct WedgeCell {
    std::size_t number = 0;      ///< from 1; the last vary changes fastest
    std::vector<double> values;  ///< one per varied control
    std::string folder;          ///< its folder among the cells': "cell_0001"
};

struct WedgePlan {
    std::vector<std::string> controls;  ///< the varied controls' labels as registered
    std::vector<std::string> keys;      ///< the controls as the varies named them, for the cells' settings
    std::vector<WedgeCell> cells;
    int columns = 1;                    ///< of the video grid
    int width = 0, height = 0;          ///< of a cell's picture
    std::size_t frames = 0;
    double fps = 60.0;
    std::vector<std::string> renderArguments;  ///< the render options as given, every cell's
    std::vector<CellOutput> outputs;    ///< what every cell writes; the first is its PNG sequence
    VideoQuality quality = VideoQuality::normal;  ///< the cells' videos', and so the grid's
    int sheetColumns = 4, sheetRows = 3;  ///< the cells' contact sheets' tiles, a sheet row's
    std::vector<std::size_t> sheetFrames;  ///< the frames they show, increasing; empty: evenly spaced
    std::size_t startFrame = 0;           ///< the number of the cells' first frame

    int rows() const;
    /// "velocity z=5", a line per varied control.
    std::vector<std::string> labelLines(const WedgeCell& cell) const;
    /// The same on one line, for messages.
    std::string label(const WedgeCell& cell) const;
};

/// The plan file's name in the cells' folder.
inline constexpr const char* planFileName = "wedge.json";
/// The PNG sequence in each cell's folder that the grid is tiled from.
inline constexpr const char* framesFolder = "frames/";

/// Every combination of the varies' values, the first vary changing slowest. With two or
/// more varies the grid has a column per value of the last, so that it reads as a table;
/// with one it is about square.
std::vector<WedgeCell> wedgeCells(const std::vector<Vary>& varies);
int gridColumns(const std::vector<Vary>& varies, std::size_t cells);

/// The varied controls and the cells, checked against `controls` as the plug-in registered
/// them: InputError, naming the vary as `shownAs` names it, for one that names no control or
/// one varied twice; a warning (after `varyName`) for values outside a control's range, which
/// are served as given.
WedgePlan planCells(const std::vector<Vary>& varies, const std::vector<std::string>& shownAs,
                    const ControlTable& controls, const std::string& varyName, const WarningSink& warnings);

/// Writes the plan as JSON to `path`, with every cell's command line (`commands`) as
/// `executable` runs it from the cells' folder's parent, the folder being `cellsDirectory`;
/// throws HostError naming `shownAs`.
void savePlan(const WedgePlan& plan, const std::string& path, const std::string& shownAs,
              const std::string& executable, const std::string& cellsDirectory, const WedgeCommands& commands);
/// Reads a plan that savePlan wrote; throws HostError for anything missing or malformed.
WedgePlan loadPlan(const std::string& path);

}  // namespace spring::host
