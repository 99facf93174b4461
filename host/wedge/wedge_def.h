#pragma once
// A wedge as it is asked for, whole: the shot every cell renders, the values it varies, the
// grid's outputs and every cell's own, and what the wedge does with them (its mode). The
// command line fills one; the wedge's plan, its local run, its assembly and the farm take it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/frames/frame_sink.h"
#include "host/outputs/frame_ring.h"
#include "host/outputs/output_formats.h"
#include "host/shot/shot_def.h"
#include "host/values/vary.h"

namespace spring::host {

struct WedgePlan;
struct WedgeCell;

/// One of the grid's outputs: a video (.mp4, .gif) or a contact sheet (.png).
struct GridOutput {
    std::string path;
    const OutputFormat* format = nullptr;
    std::string shownAs;  ///< how messages name it: the option that asked for it
};

/// One output every cell writes into its folder: the render option and the name in the folder.
struct CellOutput {
    std::string option;  ///< as the cell's render command line asks for it
    std::string name;    ///< "frames/", "cell.mp4", "t.csv"
};

/// How a cell hands its frames to the grid: as its PNG sequence, on its standard output, or on
/// both (its sequence kept).
enum class HandOver { sequence, stream, streamAndSequence };

/// springhost's own command lines as a wedge writes them, for its cells, its farm's assembly
/// and its user: the words of the command line, which the wedge does not know (host/cli does).
class WedgeCommands {
public:
    virtual ~WedgeCommands() = default;
    /// A cell's render after the executable: "render", the render options as given, a setting
    /// per varied control (after the user's, so that it wins), its outputs in its folder under
    /// `cellsFolder`, its frames handed over as `frames` says.
    virtual std::vector<std::string> cellRender(const WedgePlan& plan, const WedgeCell& cell,
                                                const std::string& cellsFolder, HandOver frames) const = 0;
    /// The grid tiled from the cells in `cellsFolder`, after the executable: into `grid`, with the
    /// manifest when not empty, the cells listed as `listedAs` when not empty.
    virtual std::vector<std::string> assemble(const std::string& cellsFolder, const std::string& listedAs,
                                              const std::vector<std::string>& grid,
                                              const std::string& manifest) const = 0;
    /// How far the cells in `cellsFolder` are, after the executable.
    virtual std::vector<std::string> status(const std::string& cellsFolder) const = 0;
    /// What a streamed cell's render adds to its words so that its stream's frames go into
    /// `ring` (the grids the wedge shares with it) rather than down its standard output.
    virtual std::vector<std::string> frameRing(const FrameRing& ring) const = 0;

    /// The whole command line of a cell's render (cellRender) as `executable` runs it.
    std::vector<std::string> cellLine(const std::string& executable, const WedgePlan& plan, const WedgeCell& cell,
                                      const std::string& cellsFolder, HandOver frames) const {
        return withExecutable(executable, cellRender(plan, cell, cellsFolder, frames));
    }
    /// The whole command line of the assembly (assemble) as `executable` runs it.
    std::vector<std::string> assembleLine(const std::string& executable, const std::string& cellsFolder,
                                          const std::string& listedAs, const std::vector<std::string>& grid,
                                          const std::string& manifest) const {
        return withExecutable(executable, assemble(cellsFolder, listedAs, grid, manifest));
    }

private:
    static std::vector<std::string> withExecutable(const std::string& executable, std::vector<std::string> words) {
        words.insert(words.begin(), executable);
        return words;
    }
};

/// Renders the cells here: every one at once, its frames streamed into the grid, or `jobs` at
/// a time through their PNG sequences.
struct LocalRun {
    unsigned jobs = 0;  ///< 0: every cell up to a few dozen at once, else one a core
};
/// Renders nothing: prints each cell's render command, for a scheduler.
struct PrintedCommands {};
/// Renders nothing here: the cells as an array job of a Slurm farm, with the assembly after it.
struct FarmRun {
    unsigned jobs = 0;                 ///< cells at once on the farm; 0: as many as it runs
    bool submit = false;               ///< submit both scripts, not only write them
    std::vector<std::string> options;  ///< sbatch options for both scripts
};
/// Renders nothing: tiles the cells already rendered in `folder`.
struct Assembly {
    std::string folder;
    std::string listedAs;  ///< the cells' folder as the manifest names it; empty: as given
};
/// Renders nothing: how far the cells planned in `folder` are.
struct StatusReport {
    std::string folder;
};
using WedgeMode = std::variant<LocalRun, PrintedCommands, FarmRun, Assembly, StatusReport>;

/// How a wedge's messages name what was asked, as the asker gave it.
struct WedgeNames {
    std::string cellOut = "the cells' folder";  ///< its path follows where messages quote it
    std::string vary = "a varied control";      ///< before a warning
    std::string farmOption = "a farm option";
    std::string submit = "the submit option";  ///< what submits a farm's scripts as they are written
    std::string size = "the size";  ///< a cell's picture size, for the advice to change it
    std::string sheet = "the sheet's tiles";  ///< a contact sheet's tiles, for the same
};

/// How a wedge run here tells its caller how it goes: as the command line shows it, unless a
/// front end of its own (the Python module) reports it its own way.
struct WedgeReport {
    bool print = true;  ///< the progress bar and the last line on standard error
    /// Called while the cells run, every 20 ms or so: what it throws stops the wedge, its cells
    /// ended and none of its outputs left.
    std::function<void()> stopPoint;
    /// Called with the last line (what was written, or which cells failed), printed or not.
    std::function<void(const std::string& line)> lastLine;
};

struct WedgeDef {
    ShotDef shot;  ///< every cell's shot: its plug-in, clock, settings and picture size
    WedgeMode mode;
    /// The varied controls, in the order given (the last changes fastest), each with its text.
    std::vector<Vary> varies;
    std::vector<std::string> varyShownAs;  ///< how messages name each vary
    std::vector<GridOutput> grid;          ///< the grid's outputs
    /// What every cell writes of its own beyond its frames, under the cells' folder.
    std::vector<CellOutput> cellOutputs;
    bool particles = false;    ///< a cell's own output needs the plug-in's particles
    std::string manifest;      ///< CSV path, or empty
    std::string cellOut;       ///< the folder that keeps every cell's outputs, or empty
    /// Every cell writes its review page, and the wedge's page goes over them in cellOut.
    bool review = false;
    /// The render options as given; every cell's render gets them as they are.
    std::vector<std::string> renderArguments;
    VideoQuality quality = VideoQuality::normal;  ///< the cells' videos' quality, the grid's too
    int sheetColumns = 4, sheetRows = 3;          ///< the cells' contact sheets' tiles, a sheet row's too
    std::vector<std::size_t> sheetFrames;         ///< the frames they show; empty: evenly spaced
    std::size_t startFrame = 0;                   ///< the cells' first frame's number
    std::shared_ptr<const WedgeCommands> commands;
    WedgeNames names;
    /// The springhost the cells run (and the plan's commands name); empty: this process's own.
    std::string executable;
};

}  // namespace spring::host
