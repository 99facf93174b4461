/*
 * Makes a wedge's plan from its definition and, when cells are to be rendered elsewhere, saves the
 * plan and prints a command line per cell. planWedge starts a shot just to learn the plug-in's
 * controls, then adds the definition's settings and refuses sizes the outputs cannot take.
 * printCellCommands builds on it and renders nothing itself.
 */
#include "host/wedge/wedge_run.h"

#include <cstdio>
#include <filesystem>

#include "host/base/host_error.h"
#include "host/commit/pending_output.h"
#include "host/outputs/output_formats.h"
#include "host/shot/shot.h"
#include "host/values/shell_words.h"
#include "host/wedge/wedge_outputs.h"

namespace spring::host {

namespace fs = std::filesystem;

std::string executablePath() {
    std::error_code error;
    // The link gives the running program's full path, whatever name or folder it was started from.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw HostError("cannot find springhost's own path: " + error.message());
    return self.string();
}

void refuseEarlierCells(const WedgeDef& def) {
    if (def.cellOut.empty()) return;
    // The cells' folder is written whole, as a sequence is; an earlier one is not thrown away.
    std::error_code error;
    // A folder that is missing or empty passes.
    if (fs::exists(def.cellOut, error) && !fs::is_empty(def.cellOut, error))
        throw HostError(def.names.cellOut + " '" + def.cellOut + "': it holds an earlier wedge's cells or other files; "
                        "give a new or empty folder");
}

WedgePlan planWedge(const WedgeDef& def) {
    WedgePlan plan;
    {
        // The block ends the shot once its controls are read. The plan holds copies of their
        // labels, so nothing in it depends on the shot afterwards.
        Shot shot(def.shot);
        if (def.particles) shot.plugin().requireStateExports("every cell's trace or point cache");
        shot.start();
        const WarningSink warnings = def.shot.warnings ? def.shot.warnings : [](const std::string& w) { warn(w); };
        plan = planCells(def.varies, def.varyShownAs, shot.controls(), def.names.vary, warnings);
    }
    plan.width = def.shot.width;
    plan.height = def.shot.height;
    plan.frames = def.shot.clock.frames();
    plan.fps = def.shot.clock.fps;
    plan.renderArguments = def.renderArguments;
    plan.quality = def.quality;
    plan.sheetColumns = def.sheetColumns;
    plan.sheetRows = def.sheetRows;
    plan.sheetFrames = def.sheetFrames;
    plan.startFrame = def.startFrame;
    plan.outputs = def.cellOutputs;

    // Comes after the sizes and columns are set, since the grid's size follows from them.
    checkGrid(plan, def.grid, def.names.size);
    for (const CellOutput& output : def.cellOutputs) {
        const OutputFormat* format = formatForPath(output.name);
        // This is about each cell's own file, apart from the grid: 1281x720 is refused because
        // 1281 % 2 is 1. Names without a known format are passed over.
        if (format && format->has(OutputFormat::evenSize) && (plan.width % 2 || plan.height % 2))
            throw HostError("every cell keeps its own '" + output.name + "', and an MP4 needs an even width and height, "
                            "not " + std::to_string(plan.width) + "x" + std::to_string(plan.height));
    }
    return plan;
}

int printCellCommands(const WedgeDef& def) {
    const WedgePlan plan = planWedge(def);
    const std::string executable = executablePath();
    // Refused before the plan file is claimed, so nothing is left behind.
    if (holdsControls(executable))
        throw HostError("springhost's own path '" + executable + "' holds a control character, which would split "
                        "every printed command line");
    const std::string& cellsFolder = def.cellOut;
    PendingOutput planFile(withSlash(cellsFolder) + planFileName, PendingOutput::Kind::file);
    savePlan(plan, planFile.temporary(), planFile.path(), executable, cellsFolder, *def.commands);
    // The plan takes its name before any command is printed, so whoever reads the commands finds
    // it in place.
    planFile.commit();
    for (const WedgeCell& cell : plan.cells)
        std::printf("%s\n", shellLine(def.commands->cellLine(executable, plan, cell, cellsFolder, HandOver::sequence)).c_str());
    // Commands go to stdout and the summary to stderr, so the commands can be piped alone;
    // flushing first keeps the summary after them on a terminal.
    std::fflush(stdout);
    const std::vector<std::string> assemble = def.commands->assembleLine("springhost", cellsFolder, "", {}, "");
    std::fprintf(stderr, "springhost: %zu cells planned in '%s'; once rendered: %s\n", plan.cells.size(),
                 escapeControls(cellsFolder).c_str(), escapeControls(shellLine(assemble)).c_str());
    return 0;
}

}  // namespace spring::host
