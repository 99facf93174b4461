#pragma once
// How far the cells of a wedge planned into a folder are, read from the folder alone: a cell
// is done once its frames are all there; a farm's task also leaves its messages and its exit
// status in logs/ (host/farm), which tell a running cell from a failed one and give the
// failure's line. The assembly reads the records for the manifest's exit and error, the
// wedge's status for its report.

#include <optional>
#include <string>
#include <vector>

#include "host/wedge/cell_runner.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// Where a farm's tasks leave their messages and exit statuses, in the cells' folder.
inline constexpr const char* farmLogsFolder = "logs/";

struct CellRecord {
    enum class Progress { done, running, failed, missing };
    Progress progress = Progress::missing;
    /// As the wedge's own runner would have it: done with its exit status and error line once
    /// it ended; waiting, with why, when it did not.
    CellStatus status;
};

/// Whether a farm ran the cells in `cellsFolder` (their logs are there).
bool farmRan(const std::string& cellsFolder);

/// Every cell's record, in the plan's order.
std::vector<CellRecord> cellRecords(const WedgePlan& plan, const std::string& cellsFolder);

/// The exit status a task's shell recorded in the file at `path`, if it got that far: a few
/// bytes of a regular file, read without blocking and never through a link.
struct RecordedExit {
    bool found = false;        ///< something is there under the name
    std::optional<int> status;
    std::string problem;       ///< why what is there is not an exit status, for the cell's line
};
RecordedExit recordedExit(const std::string& path);
/// The last line of a log within its last messagesTail bytes, or why it cannot be read
/// ("its log 'PATH': it is a fifo, not a regular file").
std::string lastLine(const std::string& path);

}  // namespace spring::host
