#pragma once
// How far the cells of a wedge planned into a folder are, as the user asks for it: the cells
// done, running, failed and missing, each failed one with its error line and the line that
// renders it again, and where a farm's grid stands.

#include <string>

namespace spring::host {

/// Prints on standard output how many cells planned in `cellsFolder` are done, running,
/// failed and missing, each failed one with its error line and the line that renders it
/// again, and where a farm's grid stands. Returns the exit status; throws HostError.
int printWedgeStatus(const std::string& cellsFolder);

}  // namespace spring::host
