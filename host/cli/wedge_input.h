#pragma once
// What the user gave for a wedge, as typed, and the WedgeDef it makes: which of its modes it
// asks for and the options that go with each, the varied values read, the outputs sorted into
// the grid's and every cell's own, and the cells' render options read as a render reads them.

#include <string>
#include <vector>

#include "host/cli/render_input.h"
#include "host/wedge/wedge_def.h"

namespace spring::host {

struct WedgeInput {
    /// Every cell's render options as given, and the same read as a render reads them.
    std::vector<std::string> renderArguments;
    RenderInput render;
    std::vector<std::string> varies;  ///< LABEL=V1,V2,... or LABEL=FROM:TO:COUNT
    std::vector<std::string> outputs = {"out/wedge.mp4", "out/wedge.png"};
    std::string trace, pc2, events, manifest, cellOut;
    long long jobs = 0;  ///< cells at once, 1 to 4096, when given
    bool jobsGiven = false;
    bool force = false;
    bool printCommands = false;
    std::string assemble;  ///< the folder to assemble, or empty
    std::string farm;      ///< "slurm", or empty
    bool submit = false;
    std::vector<std::string> farmOptions;
    std::string status;    ///< the folder to report on, or empty
    std::string listedAs;
    std::string review;    ///< the folder of the cells and their review pages, or empty
};

/// Throws UsageError for options that do not go together or outputs the wedge cannot write,
/// HostError for a settings file or a cell's outputs that clash.
WedgeDef wedgeDef(const WedgeInput& input);

}  // namespace spring::host
