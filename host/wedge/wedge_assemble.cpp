// A wedge's grid tiled from cells rendered elsewhere (a scheduler's jobs, a farm's array),
// known from the cells' folder alone: its plan, each cell's frames and, where a farm ran them,
// their records.

#include <unistd.h>

#include "host/wedge/cell_records.h"
#include "host/wedge/wedge_outputs.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

int assembleWedge(const WedgeDef& def, const Assembly& assembly) {
    const std::string& folder = assembly.folder;
    const WedgePlan plan = loadPlan(withSlash(folder) + planFileName);
    checkGrid(plan, def.grid, def.names.size);
    checkGridMemory(plan, def.grid, 1, def.names);
    std::vector<RunInput> inputs = {{withSlash(folder) + planFileName, "the wedge plan"}};
    for (const WedgeCell& cell : plan.cells) inputs.push_back({withSlash(folder) + cell.folder, "the cell folder"});
    const auto claimed = claimOutputs(def.grid, def.manifest, "", inputs);

    // A farm's tasks recorded how each cell ended; without them only the frames tell.
    std::vector<CellStatus> recorded;
    if (farmRan(folder))
        for (const CellRecord& r : cellRecords(plan, folder)) recorded.push_back(r.status);
    const Gathered cells =
        gather(plan, folder, assembly.listedAs.empty() ? folder : assembly.listedAs, recorded.empty() ? nullptr : &recorded);
    Progress progress(plan.cells.size() * plan.frames, isatty(STDERR_FILENO) != 0);
    tileAndList(plan, cells, *claimed, progress, 0);
    return report(plan, cells, commit(*claimed), progress);
}

}  // namespace spring::host
