#include "host/farm/wedge_status.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/wedge/cell_records.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

}  // namespace

int printWedgeStatus(const std::string& cellsFolder) {
    const std::string planPath = withSlash(cellsFolder) + planFileName;
    const WedgePlan plan = loadPlan(planPath);
    // The line each cell renders by, as the plan gives it.
    std::vector<std::string> lines(plan.cells.size());
    try {
        std::ifstream in(planPath, std::ios::binary);
        const nlohmann::json document = nlohmann::json::parse(in);
        const nlohmann::json& cells = document.at("cells");
        for (std::size_t k = 0; k < lines.size() && k < cells.size(); ++k)
            lines[k] = cells[k].at("command").get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        throw HostError("cannot read the wedge plan '" + planPath + "': " + e.what());
    }

    const std::vector<CellRecord> records = cellRecords(plan, cellsFolder);
    std::size_t count[4] = {};
    for (const CellRecord& r : records) ++count[static_cast<int>(r.progress)];
    std::string text = counted(plan.cells.size(), plan.cells.size() == 1 ? "cell" : "cells") + ": " +
                       counted(count[0], "done") + ", " + counted(count[1], "running") + ", " +
                       counted(count[2], "failed") + ", " + counted(count[3], "missing") + "\n";
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].progress != CellRecord::Progress::failed) continue;
        const WedgeCell& cell = plan.cells[k];
        text += "cell " + std::to_string(cell.number) + " (" + plan.label(cell) + ") failed";
        const std::string exit = records[k].status.exitText();
        if (!exit.empty()) text += exit.rfind("signal", 0) == 0 ? " (" + exit + ")" : " (exit " + exit + ")";
        text += ": " + records[k].status.error + "\n";
        if (!lines[k].empty()) text += "  render it again: " + lines[k] + "\n";
    }
    if (farmRan(cellsFolder)) {
        const std::string logs = withSlash(cellsFolder) + farmLogsFolder;
        std::error_code error;
        std::string grid;
        if (recordedExit(logs + "assemble.exit")) {
            grid = lastLine(logs + "assemble.log");
            if (grid.rfind("springhost: ", 0) == 0) grid.erase(0, 12);
            if (grid.empty()) grid = "assembled, without a word";
        } else {
            grid = fs::exists(logs + "assemble.log", error) ? "being assembled" : "waits for the cells";
        }
        text += "grid: " + grid + "\n";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}


}  // namespace spring::host
