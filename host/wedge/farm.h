#pragma once
// A wedge whose cells run on a Slurm farm instead of here: the plan, an sbatch array script
// with a task a cell, and a script that assembles the grid once the array has ended, written
// into the cells' folder; submitted, if asked, with the assembly depending on the array. Each
// task leaves its messages and its exit status in the folder's logs/, which is how
// `wedge --status` and the assembly know what happened to a cell without the scheduler.

#include <string>
#include <vector>

#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// The array script, the assembly's script and the tasks' records, in the cells' folder.
inline constexpr const char* cellsScriptName = "cells.sbatch";
inline constexpr const char* assembleScriptName = "assemble.sbatch";
inline constexpr const char* farmLogsFolder = "logs/";

/// A planned wedge to be rendered on the farm's nodes.
struct FarmWedge {
    WedgePlan plan;
    std::string executable;            ///< springhost's absolute path, which every node must have
    std::string cellOut;               ///< the cells' folder as given (--cell-out)
    std::vector<std::string> grid;     ///< the grid's outputs as given (--out)
    std::string manifest;              ///< as given, or empty
    std::vector<std::string> options;  ///< sbatch options for both scripts (--farm-option)
    unsigned jobs = 0;                 ///< cells at once on the farm; 0: as many as it runs
    bool submit = false;               ///< submit both scripts, not only write them
};

/// Writes the plan and both scripts into the cells' folder, which must be new or empty, all
/// or none, every path in them absolute and quoted. With `submit`, submits the array held,
/// then the assembly depending on it, and releases the array only once both were accepted:
/// a refusal leaves nothing submitted and nothing in the folder. Prints the job ids, or the
/// line that submits both. Returns the exit status; throws HostError.
int runOnSlurm(const FarmWedge& wedge);

/// `text` as one word of an #SBATCH line: in double quotes, its backslashes, quotes and
/// hashes escaped (sbatch reads these lines itself, not through a shell).
std::string sbatchQuoted(const std::string& text);

/// What a cell's task asks of a node, from what a cell renders: cores, and memory in MiB.
struct TaskResources {
    int cpus = 1;
    long memoryMiB = 0;
};
TaskResources cellResources(const WedgePlan& plan);
TaskResources assembleResources(const WedgePlan& plan, const std::vector<std::string>& grid);

/// Why the nodes of a farm would each have a folder of their own at `path` (it lies under
/// /tmp, /var/tmp, /dev/shm or /run, or on a tmpfs), or empty.
std::string nodeLocalReason(const std::string& path);

}  // namespace spring::host
