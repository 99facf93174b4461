#pragma once
// springhost wedge as it runs: the shot rendered once for every combination of the varied
// values, each cell a `springhost render` of its own, the cells tiled side by side into one
// grid; or the cells' command lines printed for a scheduler, and the cells rendered elsewhere
// assembled later. The farm (host/farm) runs the same plan on Slurm.

#include <string>

#include "host/wedge/wedge_def.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// The wedge `def` asks for, checked against the plug-in's controls (loaded once, here, and
/// the settings' warnings printed) before any cell runs. Throws InputError for a vary that
/// names no control or one twice, HostError for what the plug-in lacks.
WedgePlan planWedge(const WedgeDef& def);

/// Refuses a folder for the cells that holds anything: it is written whole, as a sequence is,
/// and an earlier wedge's cells are not thrown away.
void refuseEarlierCells(const WedgeDef& def);

/// springhost's own path, which the cells' command lines run.
std::string executablePath();

/// Renders the cells here and tiles them; returns the exit status (1 when a cell failed,
/// with the grid written). Throws HostError.
int runLocally(const WedgeDef& def, const LocalRun& run, const WedgeReport& report = {});
/// Renders nothing: the plan into the cells' folder, and a render command a cell on standard
/// output. Returns the exit status.
int printCellCommands(const WedgeDef& def);
/// Tiles the cells already rendered in the folder into the grid and the manifest; returns the
/// exit status (1 when a cell failed). Throws HostError.
int assembleWedge(const WedgeDef& def, const Assembly& assembly);

}  // namespace spring::host
