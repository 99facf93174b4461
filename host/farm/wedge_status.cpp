/*
 * Tells where a wedge planned into a folder stands, from the plan and the records found there. The
 * plan is loaded first, since the cell records are read against it; the counts come next, then the
 * failed cells, then the grid where a farm ran. The text is gathered whole and printed at the end,
 * so an exception on the way prints nothing of it.
 */
#include "host/farm/wedge_status.h"

#include <cstdio>
#include <filesystem>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/values/shell_words.h"
#include "host/wedge/cell_records.h"
#include "host/wedge/wedge_plan.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

/// Where a farm's grid stands, from the assembly's records.
std::string gridLine(const std::string& cellsFolder) {
    const std::string logs = withSlash(cellsFolder) + farmLogsFolder;
    const RecordedExit recorded = recordedExit(logs + "assemble.exit");
    if (!recorded.problem.empty()) return recorded.problem;
    // An exit record means the assembly has ended, whatever its status; the last line of its log
    // then tells the result.
    if (recorded.status) {
        std::string grid = lastLine(logs + "assemble.log");
        // 12 is the length of the prefix: "springhost: done" is shown as "done".
        if (grid.rfind("springhost: ", 0) == 0) grid.erase(0, 12);
        return grid.empty() ? "assembled, without a word" : grid;
    }
    // Without an exit record, the log's presence tells a started assembly from one still waiting.
    std::error_code error;
    return fs::symlink_status(logs + "assemble.log", error).type() != fs::file_type::not_found ? "being assembled"
                                                                                                : "waits for the cells";
}

}  // namespace

int printWedgeStatus(const std::string& cellsFolder, const WedgeCommands& commands) {
    const WedgePlan plan = loadPlan(withSlash(cellsFolder) + planFileName);
    const std::vector<CellRecord> records = cellRecords(plan, cellsFolder);
    std::size_t count[4] = {};
    // The progress is the index, so its values must run done, running, failed, missing, as the
    // text below names them.
    for (const CellRecord& r : records) ++count[static_cast<int>(r.progress)];
    std::string text = counted(plan.cells.size(), plan.cells.size() == 1 ? "cell" : "cells") + ": " +
                       counted(count[0], "done") + ", " + counted(count[1], "running") + ", " +
                       counted(count[2], "failed") + ", " + counted(count[3], "missing") + "\n";
    // The plan and the logs are the folder's word, not ours: what they hold is shown escaped,
    // and the line that renders a cell again is built here, from the plan's checked fields,
    // never taken from the plan's text.
    const std::string executable = executablePath();
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].progress != CellRecord::Progress::failed) continue;
        // Record k has to belong to cell k: both lists are walked with one index.
        const WedgeCell& cell = plan.cells[k];
        text += "cell " + std::to_string(cell.number) + " (" + escapeControls(plan.label(cell)) + ") failed";
        const std::string exit = records[k].status.exitText();
        // A text starting with "signal" stands as it is, while "1" becomes "(exit 1)".
        if (!exit.empty()) text += exit.rfind("signal", 0) == 0 ? " (" + exit + ")" : " (exit " + exit + ")";
        text += ": " + escapeControls(records[k].status.error) + "\n";
        const std::vector<std::string> line = commands.cellLine(executable, plan, cell, cellsFolder, HandOver::sequence);
        text += "  render it again: " + escapeControls(shellLine(line)) + "\n";
    }
    if (farmRan(cellsFolder)) text += "grid: " + escapeControls(gridLine(cellsFolder)) + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace spring::host
