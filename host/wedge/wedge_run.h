#pragma once
// springhost wedge as it runs: the shot rendered once for every combination of the varied
// values, each cell a `springhost render` of its own, the cells tiled side by side into one
// grid; or the cells' command lines printed for a scheduler, and the cells it rendered
// assembled later.

#include <string>
#include <vector>

#include "host/outputs/frame_sink.h"
#include "host/shot/shot.h"

namespace spring::host {

/// A wedge: a render of the shot for every combination of the varied values, side by side.
struct WedgeOptions : ShotOptions {
    /// The render options as given; every cell's render gets them as they are.
    std::vector<std::string> renderArguments;
    std::vector<std::string> varies;  ///< LABEL=V1,V2,... or LABEL=FROM:TO:COUNT
    /// The grid's (.mp4, .gif, .png); any other output is every cell's own, kept under cellOut.
    std::vector<std::string> outputs = {"out/wedge.mp4", "out/wedge.png"};
    std::string trace, pc2;  ///< every cell's own, kept under cellOut
    std::string manifest;    ///< CSV path, or empty
    std::string cellOut;     ///< keeps every cell's outputs in a folder of its own there
    std::string assemble;    ///< tiles the cells already rendered in this folder instead
    unsigned jobs = 0;       ///< cells at once; 0: all of them up to a few dozen, else one a core
    bool force = false;      ///< allows more than a sane number of cells
    bool printCommands = false;
    std::string farm;                      ///< "slurm": the cells as the farm's array job, scripts in cellOut
    bool submit = false;                   ///< submits the farm's scripts, not only writes them
    std::vector<std::string> farmOptions;  ///< sbatch options for both of the farm's scripts
    std::string status;                    ///< reports how far the cells planned in this folder are instead
    std::string listedAs;                  ///< with assemble: the cells' folder as the manifest names it
    std::string review;                    ///< the cells kept here with their pages, and the wedge's page
    VideoQuality quality = VideoQuality::normal;  ///< the cells' --quality, the grid's too
    int sheetColumns = 4, sheetRows = 3;  ///< the cells' --sheet, the grid's sheet's rows too
    std::size_t startFrame = 0;           ///< the cells' --start-frame, for the sheet's frame numbers
};

/// Runs the wedge; returns the exit status (1 when a cell failed, with the grid written).
/// Throws HostError (UsageError for options that do not go together).
int runWedge(const WedgeOptions& options);

}  // namespace spring::host
