#pragma once
// How far the cells of a wedge planned into a folder are, read from the folder alone: a cell
// is done once its frames are all there; a farm's task also leaves its messages and its exit
// status in logs/ (see farm.h), which tell a running cell from a failed one and give the
// failure's line. The assembly reads the same records for the manifest's exit and error.

#include <string>
#include <vector>

#include "host/wedge/cell_runner.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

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

/// `wedge --status DIR`: prints on standard output how many cells are done, running, failed
/// and missing, each failed one with its error line and the line that renders it again, and
/// where a farm's grid stands. Returns the exit status; throws HostError.
int printWedgeStatus(const std::string& cellsFolder);

}  // namespace spring::host
