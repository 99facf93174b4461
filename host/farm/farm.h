#pragma once
// A wedge whose cells run on a Slurm farm instead of here: the plan, an sbatch array script
// with a task a cell, and a script that assembles the grid once the array has ended, written
// into the cells' folder; submitted, if asked, with the assembly depending on the array. Each
// task leaves its messages and its exit status in the folder's logs/, which is how the
// wedge's status and its assembly know what happened to a cell without the scheduler.

#include <string>
#include <vector>

#include "host/wedge/cell_records.h"
#include "host/wedge/wedge_def.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// The array script and the assembly's script, in the cells' folder beside its logs.
inline constexpr const char* cellsScriptName = "cells.sbatch";
inline constexpr const char* assembleScriptName = "assemble.sbatch";

/// Plans the wedge `def` asks for against the plug-in, then writes the plan and both scripts
/// into the cells' folder, which must be new or empty, all or none, every path in them
/// absolute and quoted. With `farm.submit`, submits the array held, then the assembly
/// depending on it, and releases the array only once both were accepted: a refusal leaves
/// nothing submitted and nothing in the folder. Prints the job ids, or the line that submits
/// both. Returns the exit status; throws HostError.
int runOnSlurm(const WedgeDef& def, const FarmRun& farm);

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
