#include "host/wedge/cell_records.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/wedge/grid_tiler.h"

namespace spring::host {

namespace fs = std::filesystem;

std::optional<int> recordedExit(const std::string& path) {
    std::ifstream in(path);
    int status = -1;
    if (!(in >> status) || status < 0 || status > 255) return std::nullopt;
    return status;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

namespace {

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

}  // namespace spring::host
