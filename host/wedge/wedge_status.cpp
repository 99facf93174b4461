#include "host/wedge/wedge_status.h"

#include <signal.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/base/host_error.h"
#include "host/cli/shell_words.h"
#include "host/wedge/farm.h"
#include "host/wedge/grid_tiler.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

/// The exit status a task's shell recorded, if it got that far.
std::optional<int> recordedExit(const std::string& path) {
    std::ifstream in(path);
    int status = -1;
    if (!(in >> status) || status < 0 || status > 255) return std::nullopt;
    return status;
}

/// The last line of a file that has one.
std::string lastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

/// How a cell ended, as its runner here would have seen it. The shell reports a signal as
/// 128 plus its number; the host ends with that status itself only for the stops it
/// answers (and says so in its error line), so any other such status is the signal's.
CellStatus endedWith(int recorded, const std::string& log) {
    CellStatus s;
    s.state = CellStatus::State::done;
    const int signal = recorded - 128;
    if (recorded > 128 && signal < NSIG && signal != SIGHUP && signal != SIGINT && signal != SIGTERM)
        s.signal = signal;
    else
        s.exitCode = recorded;
    if (s.succeeded()) return s;
    std::FILE* messages = std::fopen(log.c_str(), "rb");
    if (messages) {
        s.error = failureLine(messages, s.exitCode, s.signal);
        std::fclose(messages);
    } else {
        s.error = "its log '" + log + "' is gone";
    }
    return s;
}

std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

}  // namespace

bool farmRan(const std::string& cellsFolder) {
    std::error_code error;
    return fs::is_directory(withSlash(cellsFolder) + farmLogsFolder, error);
}

std::vector<CellRecord> cellRecords(const WedgePlan& plan, const std::string& cellsFolder) {
    const std::string cells = withSlash(cellsFolder), logs = cells + farmLogsFolder;
    std::vector<CellRecord> records;
    for (const WedgeCell& cell : plan.cells) {
        CellRecord r;
        const std::string frames = cells + cell.folder + "/" + framesFolder;
        const std::string log = logs + cell.folder + ".log";
        const CellFrames found = findCellFrames(frames, plan.frames);
        const std::optional<int> recorded = recordedExit(logs + cell.folder + ".exit");
        std::error_code error;
        if (found.problem.empty()) {
            // A whole sequence is a render's success (its outputs take their names together),
            // even one rendered again by hand after its task failed.
            r.progress = CellRecord::Progress::done;
            r.status.state = CellStatus::State::done;
            r.status.exitCode = 0;
        } else if (recorded) {
            r.progress = CellRecord::Progress::failed;
            r.status = endedWith(*recorded, log);
            if (r.status.error.empty()) r.status.error = found.problem;
        } else if (fs::exists(log, error)) {
            // Its task began (Slurm opened its log) and has not ended, or ended without its shell.
            r.progress = CellRecord::Progress::running;
            r.status.error = "it did not end (its log: '" + log + "')";
        } else if (fs::is_directory(frames, error)) {
            r.progress = CellRecord::Progress::failed;
            r.status.error = found.problem;
        } else {
            r.progress = CellRecord::Progress::missing;
            r.status.error = "it has not run";
        }
        records.push_back(std::move(r));
    }
    return records;
}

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
