#pragma once
// The wedge's manifest: a CSV row per cell with its number, every varied control's value, the
// outputs it kept, whether it rendered, its exit status and its error line.
//   cell,<control>...,outputs,status,exit,error

#include <string>
#include <vector>

#include "host/wedge/wedge_plan.h"

namespace spring::host {

struct ManifestRow {
    std::vector<std::string> outputs;  ///< paths, joined by ';' in the file
    bool succeeded = false;            ///< "ok" or "failed"
    std::string exit;                  ///< "0", "1", "signal 15"; empty when not known (an assembly)
    std::string error;                 ///< the cell's error line; empty when it rendered
};

/// Writes a row per cell of the plan, in its order; throws HostError naming `shownAs`.
void writeManifest(const std::string& path, const WedgePlan& plan, const std::vector<ManifestRow>& rows,
                   const std::string& shownAs);

/// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

}  // namespace spring::host
