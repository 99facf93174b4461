#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "host/base/cores.h"
#include "host/base/host_error.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"
#include "host/wedge/cell_runner.h"
#include "host/wedge/cell_streams.h"
#include "host/wedge/wedge_outputs.h"
#include "host/wedge/wedge_review.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

/// Up to this many cells the wedge by default runs them all at once and streams their frames
/// into the grid; beyond, one a core through their PNG sequences. Each cell is a process with a
/// GL context of its own, and the emergency table keeps 128 children (BENCHMARKS.md: wedge/N).
constexpr std::size_t mostStreamedCells = 64;
/// Grids a streamed wedge fills at once: the cells draw the next frames while one is written.
constexpr std::size_t streamedGrids = 4;

/// A folder of the cells' that the wedge does not keep, gone with the wedge: in the emergency
/// table from its first moment, so that a second signal or the stop's deadline removes it too.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/springhost-wedge-XXXXXX";
        emergency::CriticalSection critical;
        if (!mkdtemp(pattern.data())) throw HostError(withErrno("cannot make a folder for the cells in '" + pattern + "'", errno));
        path_ = pattern;
        try {
            slot_ = emergency::addFolder(path_.c_str(), true);
        } catch (...) {
            rmdir(path_.c_str());
            throw;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        emergency::removeFolder(slot_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int slot_ = -1;
};

/// Cell frames written so far under a cell's folder, counted for the progress bar.
std::size_t framesUnder(const std::string& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        count += name.rfind("frame_", 0) == 0 && it->path().extension() == ".png";
    }
    return count;
}

/// How each cell ended, for the review page: shown unless it failed.
std::vector<bool> succeeded(const Gathered& cells) {
    std::vector<bool> out;
    for (const ManifestRow& row : cells.rows) out.push_back(row.succeeded);
    return out;
}

/// Each cell's words for drawing its frames into its place in `writer`'s grids.
void intoGrids(const WedgeDef& def, const GridWriter& writer, std::vector<std::vector<std::string>>& commands) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
        FrameRing ring = writer.ring(k);
        ring.memory = CellRunner::sharedMemoryDescriptor;
        for (std::string& word : def.commands->frameRing(ring)) commands[k].push_back(std::move(word));
    }
}

/// Every cell at once, each drawing its frames into its place in the grids: each frame of the
/// grid is written as soon as every cell has drawn it, while they draw the next. A cell whose
/// stream ends early shows as failed from the frame it did not deliver on.
int streamWedge(const WedgeDef& def, const WedgePlan& plan, std::vector<std::vector<std::string>> commands,
                std::vector<std::string> environment, ClaimedOutputs& claimed, const std::string& cellsFolder,
                const std::string& keptAs, const WedgeReport& how) {
    Progress progress(plan.cells.size() * plan.frames, how.print && isatty(STDERR_FILENO) != 0);
    std::vector<GridCell> labelled(plan.cells.size());
    for (std::size_t k = 0; k < plan.cells.size(); ++k) labelled[k].label = plan.labelLines(plan.cells[k]);
    std::optional<WedgeSheet> sheet;
    if (!claimed.sheets.empty()) sheet.emplace(plan);
    GridWriter writer(plan, labelled, videosOf(claimed), sheet ? &*sheet : nullptr, streamedGrids);
    intoGrids(def, writer, commands);
    CellRunner runner(std::move(commands), static_cast<unsigned>(plan.cells.size()), std::move(environment),
                      writer.memory());
    runner.poll();  // starts them all
    std::vector<std::size_t> delivered;
    {
        std::vector<int> notices, credits;
        for (std::size_t k = 0; k < plan.cells.size(); ++k) {
            notices.push_back(runner.takeStream(k));
            credits.push_back(runner.takeCredits(k));
        }
        CellStreams streams(plan, writer, std::move(notices), std::move(credits));
        std::vector<char> shown;
        for (std::size_t n = 0; n < plan.frames; ++n) {
            while (!streams.waitFor(n, std::chrono::milliseconds(20), shown)) {
                throwIfInterrupted();
                if (how.stopPoint) how.stopPoint();
                runner.poll();
                progress.update(streams.delivered());
            }
            throwIfInterrupted();
            if (writer.wants(n)) writer.write(n % writer.grids(), n, shown);
            streams.release(n);
            progress.update(streams.delivered());
        }
        for (std::size_t k = 0; k < plan.cells.size(); ++k) delivered.push_back(streams.delivered(k));
    }
    // The cells complete their own outputs, and x264 the grid's last frames.
    runner.run([&how] {
        if (how.stopPoint) how.stopPoint();
    });

    // The sheet is compressed while the grid's video is completed.
    const Gathered cells = gather(plan, cellsFolder, keptAs, &runner.cells(), &delivered);
    auto sheets = std::async(std::launch::async, [&] {
        for (auto& s : claimed.sheets) sheet->save(cells.grid, s->temporary(), s->path());
    });
    writer.finish();
    sheets.get();
    if (claimed.manifest) writeManifest(claimed.manifest->temporary(), plan, cells.rows, claimed.manifest->path());
    if (def.review) writeWedgeReview(cellsFolder, plan, succeeded(cells));
    return report(plan, cells, commit(claimed), progress, how);
}

/// The cells' command lines, each a whole argv.
std::vector<std::vector<std::string>> cellCommands(const WedgeDef& def, const WedgePlan& plan,
                                                   const std::string& executable, const std::string& cellsFolder,
                                                   HandOver frames) {
    std::vector<std::vector<std::string>> commands;
    for (const WedgeCell& cell : plan.cells) commands.push_back(def.commands->cellLine(executable, plan, cell, cellsFolder, frames));
    return commands;
}

/// A few cells at a time, each leaving its PNG sequence, tiled once they have all ended.
int throughSequences(const WedgePlan& plan, CellRunner& runner, ClaimedOutputs& claimed, const std::string& cellsFolder,
                     const std::string& keptAs, bool review, const WedgeReport& how) {
    const bool terminal = how.print && isatty(STDERR_FILENO) != 0;
    const std::size_t cellFrames = plan.cells.size() * plan.frames;
    Progress progress(2 * cellFrames, terminal);  // the cells' frames rendered, then tiled
    runner.run([&] {
        if (how.stopPoint) how.stopPoint();
        if (!terminal) return;
        std::size_t done = 0;
        for (std::size_t k = 0; k < plan.cells.size(); ++k) {
            const CellStatus& s = runner.cells()[k];
            if (s.state == CellStatus::State::done)
                done += plan.frames;
            else if (s.state == CellStatus::State::running)
                done += std::min(plan.frames, framesUnder(withSlash(cellsFolder) + plan.cells[k].folder));
        }
        progress.update(done);
    });
    const Gathered cells = gather(plan, cellsFolder, keptAs, &runner.cells());
    tileAndList(plan, cells, claimed, progress, cellFrames);
    if (review) writeWedgeReview(cellsFolder, plan, succeeded(cells));
    return report(plan, cells, commit(claimed), progress, how);
}

}  // namespace

int runLocally(const WedgeDef& def, const LocalRun& run, const WedgeReport& report) {
    const bool keepCells = !def.cellOut.empty();
    refuseEarlierCells(def);
    const WedgePlan plan = planWedge(def);
    const std::string executable = def.executable.empty() ? executablePath() : def.executable;

    // Streamed, the grid is written while the cells draw, which takes them all at once; with
    // fewer at once their frames wait in PNG sequences.
    const std::size_t cellCount = plan.cells.size();
    const bool streamed = run.jobs ? run.jobs >= cellCount : cellCount <= mostStreamedCells;
    const auto cores = static_cast<unsigned>(availableCores());
    const unsigned jobs =
        static_cast<unsigned>(streamed ? cellCount : std::min<std::size_t>(run.jobs ? run.jobs : cores, cellCount));
    checkGridMemory(plan, def.grid, streamed ? streamedGrids : 1, def.names);

    // Every output claims its place before any cell runs.
    const auto claimed = claimOutputs(def.grid, def.manifest, keepCells ? withSlash(def.cellOut) : "",
                                      {{def.shot.plugin, "the plug-in"}, {def.shot.settingsFile, "the settings file"}});
    std::optional<ScratchFolder> scratch;
    if (keepCells)
        savePlan(plan, withSlash(claimed->cells->temporary()) + planFileName, withSlash(def.cellOut) + planFileName,
                 executable, def.cellOut, *def.commands);
    else if (!streamed)
        scratch.emplace();
    const std::string cellsFolder = keepCells ? claimed->cells->temporary() : scratch ? scratch->path() : "";
    const HandOver frames = !streamed  ? HandOver::sequence
                              : keepCells ? HandOver::streamAndSequence
                                          : HandOver::stream;

    std::vector<std::string> environment;
    // The cells are the parallelism: with a core or less each, the software rasteriser's own
    // threads only cost (its pictures do not depend on them).
    if (!std::getenv("LP_NUM_THREADS"))
        environment.push_back("LP_NUM_THREADS=" + std::to_string(cores / jobs > 1 ? cores / jobs : 0));

    auto commands = cellCommands(def, plan, executable, cellsFolder, frames);
    const std::string keptAs = keepCells ? def.cellOut : "";
    if (streamed)
        return streamWedge(def, plan, std::move(commands), std::move(environment), *claimed, cellsFolder, keptAs, report);
    CellRunner runner(std::move(commands), jobs, environment);
    return throughSequences(plan, runner, *claimed, cellsFolder, keptAs, def.review, report);
}

}  // namespace spring::host
