#pragma once
// How far the cells of a wedge planned into a folder are, as the user asks for it: the cells
// done, running, failed and missing, each failed one with its error line and the line that
// renders it again, and where a farm's grid stands.

#include <string>

#include "host/wedge/wedge_def.h"

namespace spring::host {

/// Prints on standard output how many cells planned in `cellsFolder` are done, running,
/// failed and missing, each failed one with its error line and the line that renders it
/// again (in `commands`' words, from the cells' folder as given), and where a farm's grid
/// stands; all of it escaped, since the folder is anyone's. Returns the exit status; throws
/// HostError.
int printWedgeStatus(const std::string& cellsFolder, const WedgeCommands& commands);

}  // namespace spring::host
