#pragma once
// What a wedge writes beside its cells, the same whether they were rendered here or elsewhere:
// the grid's videos and sheets and the manifest claimed before any cell runs, the cells'
// results gathered from what they left, tiled and listed, and committed together with the
// summary line.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/base/progress.h"
#include "host/commit/pending_output.h"
#include "host/video/video_encoder.h"
#include "host/wedge/cell_runner.h"
#include "host/wedge/grid_tiler.h"
#include "host/wedge/manifest.h"
#include "host/wedge/wedge_def.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

/// The wedge's outputs, each holding its place under a temporary name until the wedge is done,
/// when they take their names together.
struct ClaimedOutputs {
    OutputSet set;
    std::vector<std::unique_ptr<PendingOutput>> videos;
    std::vector<VideoEncoder::Format> formats;  ///< of each video
    std::vector<std::unique_ptr<PendingOutput>> sheets;
    std::unique_ptr<PendingOutput> manifest;
    std::unique_ptr<PendingOutput> cells;  ///< the cells' folder, when they are kept
};

/// Refuses, before any cell runs, a grid that the plan makes too large for its videos or of a
/// size an MP4 cannot take: InputError naming the output, the advice naming the size as
/// `sizeShownAs`.
void checkGrid(const WedgePlan& plan, const std::vector<GridOutput>& grid, const std::string& sizeShownAs);

/// Refuses, before any cell runs, a grid whose pictures (`grids` of them at once) or sheet
/// need more memory than the process can have: InputError naming the output and the figure.
void checkGridMemory(const WedgePlan& plan, const std::vector<GridOutput>& grid, std::size_t grids,
                     const WedgeNames& names);

/// Checks every output's place, none of them one of `inputs`, then claims them all, before
/// any cell runs.
std::unique_ptr<ClaimedOutputs> claimOutputs(const std::vector<GridOutput>& grid, const std::string& manifest,
                                             const std::string& cellsFolder, const std::vector<RunInput>& inputs);
/// The claimed videos as the grid's writer takes them.
std::vector<GridVideo> videosOf(ClaimedOutputs& claimed);

/// What the cells left: the grid's view of each, and its manifest row.
struct Gathered {
    std::vector<GridCell> grid;
    std::vector<ManifestRow> rows;
    std::vector<std::size_t> failed;  ///< cell indices
};

/// The cells in `cellsFolder`, listed as kept under `keptAs` (none listed when empty).
/// `statuses` is null for cells rendered elsewhere, known only by what their folders hold;
/// `streamed` the frames each streamed cell delivered, null when they left sequences.
Gathered gather(const WedgePlan& plan, const std::string& cellsFolder, const std::string& keptAs,
                const std::vector<CellStatus>* statuses, const std::vector<std::size_t>* streamed = nullptr);

/// Tiles the gathered cells into the claimed outputs and writes the manifest, all still under
/// temporary names; the bar goes on from `progressBefore`.
void tileAndList(const WedgePlan& plan, const Gathered& cells, ClaimedOutputs& claimed, Progress& progress,
                 std::size_t progressBefore);

/// Gives every output its name, all or none; returns the grid's and the manifest's for the summary.
std::string commit(ClaimedOutputs& claimed);

/// The last line of a wedge: what it wrote, or which cells failed, printed and handed over as
/// `how` asks. Returns the exit status.
int report(const WedgePlan& plan, const Gathered& cells, const std::string& written, Progress& progress,
           const WedgeReport& how = {});

}  // namespace spring::host
