#include "host/wedge/cell_records.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/commit/checked_file.h"
#include "host/wedge/grid_tiler.h"

namespace spring::host {

namespace fs = std::filesystem;

RecordedExit recordedExit(const std::string& path) {
    // A few bytes, "0\n" to "255\n"; anything else is not what a task's shell leaves.
    constexpr std::size_t most = 16;
    RecordedExit recorded;
    const FileTail tail = readFileTail(path, most);
    recorded.found = tail.found;
    if (!tail.found) return recorded;
    if (!tail.problem.empty()) {
        recorded.problem = "its exit file '" + path + "': " + tail.problem;
        return recorded;
    }
    std::string text = tail.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
    if (tail.size > most || !digits || std::stoi(text) > 255) {
        recorded.problem = "its exit file '" + path + "' holds " +
                           (tail.size > most ? std::to_string(tail.size) + " bytes" : "'" + tail.text + "'") +
                           ", not an exit status";
        return recorded;
    }
    recorded.status = std::stoi(text);
    return recorded;
}

std::string lastLine(const std::string& path) {
    const FileTail tail = readFileTail(path, messagesTail);
    if (!tail.problem.empty()) return "its log '" + path + "': " + tail.problem;
    std::string last;
    std::istringstream lines(tail.text);
    for (std::string line; std::getline(lines, line);) {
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
    const FileTail messages = readFileTail(log, messagesTail);
    if (!messages.found)
        s.error = "its log '" + log + "' is gone";
    else if (!messages.problem.empty())
        s.error = "its log '" + log + "': " + messages.problem;
    else
        s.error = failureLine(messages.text, s.exitCode, s.signal);
    return s;
}

}  // namespace

bool farmRan(const std::string& cellsFolder) {
    // Its own folder, not a link to another's.
    std::error_code error;
    return fs::symlink_status(withSlash(cellsFolder) + "logs", error).type() == fs::file_type::directory;
}

std::vector<CellRecord> cellRecords(const WedgePlan& plan, const std::string& cellsFolder) {
    const std::string cells = withSlash(cellsFolder), logs = cells + farmLogsFolder;
    std::vector<CellRecord> records;
    for (const WedgeCell& cell : plan.cells) {
        CellRecord r;
        const std::string frames = cells + cell.folder + "/" + framesFolder;
        const std::string log = logs + cell.folder + ".log";
        const CellFrames found = findCellFrames(frames, plan.frames);
        if (found.problem.empty()) {
            // A whole sequence is a render's success (its outputs take their names together),
            // even one rendered again by hand after its task failed: its logs are not read.
            r.progress = CellRecord::Progress::done;
            r.status.state = CellStatus::State::done;
            r.status.exitCode = 0;
            records.push_back(std::move(r));
            continue;
        }
        const RecordedExit recorded = recordedExit(logs + cell.folder + ".exit");
        const FileTail begun = readFileTail(log, 0);  // whether Slurm opened its log, and as what
        std::error_code error;
        if (!recorded.problem.empty()) {
            // Not what a task's shell leaves: the folder was tampered with, or is another's.
            r.progress = CellRecord::Progress::failed;
            r.status.error = recorded.problem;
        } else if (recorded.status) {
            r.progress = CellRecord::Progress::failed;
            r.status = endedWith(*recorded.status, log);
            if (r.status.error.empty()) r.status.error = found.problem;
        } else if (begun.found && !begun.problem.empty()) {
            r.progress = CellRecord::Progress::failed;
            r.status.error = "its log '" + log + "': " + begun.problem;
        } else if (begun.found) {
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
