
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "host/wedge/wedge_run.h"

#include "host/base/cores.h"
#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/outputs/output_formats.h"
#include "host/base/progress.h"
#include "host/cli/shell_words.h"
#include "host/shot/shot.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"
#include "host/wedge/cell_runner.h"
#include "host/wedge/cell_streams.h"
#include "host/wedge/farm.h"
#include "host/wedge/grid_tiler.h"
#include "host/wedge/manifest.h"
#include "host/wedge/wedge_plan.h"
#include "host/wedge/wedge_review.h"
#include "host/wedge/wedge_status.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

/// More cells than this take --force: past it a typing slip costs hours.
constexpr std::size_t saneCells = 100;
/// Up to this many cells the wedge by default runs them all at once and streams their frames
/// into the grid; beyond, one a core through their PNG sequences. Each cell is a process with a
/// GL context of its own (some 90 MB at 480x270), and the emergency table keeps 128 children.
/// Streamed, 64 cells of 480x270 took 0.55 to 0.7 of 4 cells' time a cell; through sequences
/// 1.3 times it.
constexpr std::size_t mostStreamedCells = 64;
/// Grids a streamed wedge fills at once: the cells draw the next frames while one is written.
constexpr std::size_t streamedGrids = 4;
constexpr int largestGrid = 8192;  // pixels a side, as --size allows a picture

struct GridRequest {
    std::string path;
    const OutputFormat* format;
};

bool isGridFormat(const OutputFormat& format) {
    const std::string name = format.name;
    return name == "mp4" || name == "gif" || name == "sheet";
}

bool isVideo(const OutputFormat& format) { return std::string(format.name) != "sheet"; }

std::string executablePath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw HostError("cannot find springhost's own path: " + error.message());
    return self.string();
}

std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

/// The outputs of the command line sorted: the grid's, and what every cell keeps of its own.
struct Requests {
    std::vector<GridRequest> grid;
    std::vector<CellOutput> cell;  ///< each cell's own, beyond its frames
    bool particles = false;        ///< a cell's output needs the plug-in's particles
};

Requests requestsOf(const WedgeOptions& o, bool keepCells) {
    Requests r;
    std::vector<CellOutput> own;
    for (const std::string& path : o.outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format) throw UsageError("--out '" + path + "': expected a path ending in " + knownSuffixes());
        if (isGridFormat(*format)) {
            r.grid.push_back({path, format});
        } else if (format->has(OutputFormat::pixels) && std::string(format->name) != "review") {
            throw UsageError("--out '" + path + "': the grid is a .mp4, .gif or .png; every cell's frames are kept "
                            "under --cell-out");
        } else {
            own.push_back({"--out", fs::path(path).filename().string()});
            r.particles = r.particles || format->has(OutputFormat::particles);
        }
    }
    if (!o.trace.empty()) own.push_back({"--trace", fs::path(o.trace).filename().string()});
    if (!o.pc2.empty()) own.push_back({"--pc2", fs::path(o.pc2).filename().string()});
    r.particles = r.particles || !o.trace.empty() || !o.pc2.empty();
    if (!own.empty() && !keepCells)
        throw HostError(own.front().option + " '" + own.front().name +
                        "': every cell writes its own, kept under --cell-out DIR/; give one");

    // A cell kept whole has its own video of each kind the grid is written in.
    if (keepCells)
        for (const GridRequest& g : r.grid) {
            const std::string name = std::string(g.format->name) == "sheet" ? "cell.png" : std::string("cell") + g.format->suffix;
            bool known = false;
            for (const CellOutput& c : r.cell) known = known || c.name == name;
            if (!known) r.cell.push_back({"--out", name});
        }
    for (const CellOutput& c : own) {
        for (const CellOutput& other : r.cell)
            if (other.name == c.name || c.name + "/" == framesFolder)
                throw HostError("'" + c.name + "' is given as two of every cell's outputs");
        if (c.name.empty() || c.name == "." || c.name == "..")
            throw HostError(c.option + ": expected a file name for every cell's own");
        r.cell.push_back(c);
    }
    return r;
}

/// Checks the grid that the plan makes against the video outputs before any cell runs.
void checkGrid(const WedgePlan& plan, const std::vector<GridRequest>& grid) {
    const GridLayout layout(plan);
    const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
    for (const GridRequest& g : grid) {
        if (!isVideo(*g.format)) continue;
        if (layout.width > largestGrid || layout.height > largestGrid)
            throw UsageError("--out '" + g.path + "': the grid of " + std::to_string(layout.columns) + " x " +
                            std::to_string(layout.rows) + " cells is " + size + ", more than " +
                            std::to_string(largestGrid) + " pixels a side; give a smaller --size");
        if (g.format->has(OutputFormat::evenSize) && (layout.width % 2 || layout.height % 2))
            throw UsageError("--out '" + g.path + "': an MP4 needs an even width and height, and the grid is " + size +
                            "; give an even --size");
    }
}

/// The wedge's outputs, each holding its place under a temporary name until the wedge is done,
/// when they take their names together.
struct Claimed {
    OutputSet set;
    std::vector<std::unique_ptr<PendingOutput>> videos;
    std::vector<VideoEncoder::Format> formats;  ///< of each video
    std::vector<std::unique_ptr<PendingOutput>> sheets;
    std::unique_ptr<PendingOutput> manifest;
    std::unique_ptr<PendingOutput> cells;  ///< the cells' folder, when they are kept
};

/// Checks every output's place, none of them one of `inputs`, then claims them all, before
/// any cell runs.
std::unique_ptr<Claimed> claim(const std::vector<GridRequest>& grid, const std::string& manifest,
                               const std::string& cellsFolder, const std::vector<RunInput>& inputs) {
    auto c = std::make_unique<Claimed>();
    std::vector<std::size_t> slots;
    for (const GridRequest& g : grid) slots.push_back(c->set.add(g.path, g.format->kind));
    const std::size_t manifestSlot = manifest.empty() ? 0 : c->set.add(manifest, PendingOutput::Kind::file);
    const std::size_t cellsSlot = cellsFolder.empty() ? 0 : c->set.add(cellsFolder, PendingOutput::Kind::directory);
    c->set.refuseInputs(inputs);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (isVideo(*grid[k].format)) {
            c->videos.push_back(c->set.claim(slots[k]));
            c->formats.push_back(std::string(grid[k].format->name) == "gif" ? VideoEncoder::Format::gif
                                                                              : VideoEncoder::Format::mp4);
        } else {
            c->sheets.push_back(c->set.claim(slots[k]));
        }
    }
    if (!manifest.empty()) c->manifest = c->set.claim(manifestSlot);
    if (!cellsFolder.empty()) c->cells = c->set.claim(cellsSlot);
    return c;
}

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

/// What the cells left: the grid's view of each, and its manifest row. `statuses` is null
/// for cells rendered elsewhere, known only by what their folders hold.
struct Gathered {
    std::vector<GridCell> grid;
    std::vector<ManifestRow> rows;
    std::vector<std::size_t> failed;  ///< cell indices
};

Gathered gather(const WedgePlan& plan, const std::string& cellsFolder, const std::string& keptAs,
                const std::vector<CellStatus>* statuses, const std::vector<std::size_t>* streamed = nullptr) {
    // A cell's error names the folder it wrote into; the user knows it by its final name.
    auto renamed = [&](std::string error) {
        std::string from = cellsFolder, to = keptAs;
        while (from.size() > 1 && from.back() == '/') from.pop_back();
        while (to.size() > 1 && to.back() == '/') to.pop_back();
        for (std::size_t at; !keptAs.empty() && from != to && (at = error.find(from)) != std::string::npos;)
            error.replace(at, from.size(), to);
        return error;
    };
    Gathered g;
    for (std::size_t k = 0; k < plan.cells.size(); ++k) {
        const WedgeCell& cell = plan.cells[k];
        const std::string folder = withSlash(cellsFolder) + cell.folder + "/";
        ManifestRow row;
        GridCell grid;
        grid.label = plan.labelLines(cell);
        if (statuses) {
            row.exit = (*statuses)[k].exitText();
            row.error = renamed((*statuses)[k].error);
        }
        if (streamed) {
            // A stream cut short with a clean exit is still not a whole cell.
            const std::size_t delivered = (*streamed)[k];
            row.succeeded = (*statuses)[k].succeeded() && delivered == plan.frames;
            if (!row.succeeded && row.error.empty())
                row.error = "its stream ended after " + std::to_string(delivered) + " of the " +
                            std::to_string(plan.frames) + " frames";
        } else {
            if (!statuses || (*statuses)[k].succeeded()) {
                CellFrames frames = findCellFrames(folder + framesFolder, plan.frames);
                grid.frames = std::move(frames.files);
                if (row.error.empty()) row.error = frames.problem;
            }
            row.succeeded = !grid.frames.empty();
        }
        grid.failed = !row.succeeded;
        if (!keptAs.empty()) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                row.outputs.push_back(withSlash(keptAs) + cell.folder + "/" + name + (entry.is_directory() ? "/" : ""));
            }
            std::sort(row.outputs.begin(), row.outputs.end());
        }
        if (!row.succeeded) g.failed.push_back(k);
        g.grid.push_back(std::move(grid));
        g.rows.push_back(std::move(row));
    }
    return g;
}

std::vector<GridVideo> videosOf(Claimed& claimed);
std::vector<bool> succeeded(const Gathered& cells) {
    std::vector<bool> out;
    for (const ManifestRow& row : cells.rows) out.push_back(row.succeeded);
    return out;
}
int report(const WedgePlan& plan, const Gathered& cells, const std::string& written, Progress& progress);
std::string commit(Claimed& claimed);

/// Tiles the gathered cells into the claimed outputs and writes the manifest, all still under
/// temporary names.
void tileAndList(const WedgePlan& plan, const Gathered& cells, Claimed& claimed, Progress& progress,
                 std::size_t progressBefore) {
    std::optional<WedgeSheet> sheet;
    if (!claimed.sheets.empty()) sheet.emplace(plan);
    const std::size_t share = plan.cells.size() * plan.frames;  // of the bar, as much as rendering them
    GridWriter writer(plan, cells.grid, videosOf(claimed), sheet ? &*sheet : nullptr, 1);
    tileWedge(plan, cells.grid, writer, [&](std::size_t done, std::size_t frames) {
        progress.update(progressBefore + share * done / frames);
    });
    for (auto& s : claimed.sheets) sheet->save(cells.grid, s->temporary(), s->path());
    if (claimed.manifest) writeManifest(claimed.manifest->temporary(), plan, cells.rows, claimed.manifest->path());
}

std::vector<GridVideo> videosOf(Claimed& claimed) {
    std::vector<GridVideo> videos;
    for (std::size_t v = 0; v < claimed.videos.size(); ++v) videos.push_back({claimed.videos[v].get(), claimed.formats[v]});
    return videos;
}

/// Every cell at once, streaming its frames: each frame of the grid is written as soon as
/// every cell has drawn it, while they draw the next. A cell whose stream ends early shows as
/// failed from the frame it did not deliver on.
int streamWedge(const WedgePlan& plan, CellRunner& runner, Claimed& claimed, const std::string& cellsFolder,
                const std::string& keptAs, bool review) {
    Progress progress(plan.cells.size() * plan.frames, isatty(STDERR_FILENO) != 0);
    runner.poll();  // starts them all
    std::vector<GridCell> labelled(plan.cells.size());
    for (std::size_t k = 0; k < plan.cells.size(); ++k) labelled[k].label = plan.labelLines(plan.cells[k]);
    std::optional<WedgeSheet> sheet;
    if (!claimed.sheets.empty()) sheet.emplace(plan);
    GridWriter writer(plan, labelled, videosOf(claimed), sheet ? &*sheet : nullptr, streamedGrids);
    std::vector<std::size_t> delivered;
    {
        std::vector<int> fds;
        for (std::size_t k = 0; k < plan.cells.size(); ++k) fds.push_back(runner.takeStream(k));
        CellStreams streams(plan, writer, std::move(fds));
        std::vector<char> shown;
        for (std::size_t n = 0; n < plan.frames; ++n) {
            while (!streams.waitFor(n, std::chrono::milliseconds(20), shown)) {
                throwIfInterrupted();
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
    runner.run([] {});  // the cells complete their own outputs, and x264 the grid's last frames

    // The sheet is compressed while the grid's video is completed.
    const Gathered cells = gather(plan, cellsFolder, keptAs, &runner.cells(), &delivered);
    auto sheets = std::async(std::launch::async, [&] {
        for (auto& s : claimed.sheets) sheet->save(cells.grid, s->temporary(), s->path());
    });
    writer.finish();
    sheets.get();
    if (claimed.manifest) writeManifest(claimed.manifest->temporary(), plan, cells.rows, claimed.manifest->path());
    if (review) writeWedgeReview(cellsFolder, plan, succeeded(cells));
    return report(plan, cells, commit(claimed), progress);
}

/// Gives every output its name, all or none; returns the grid's and the manifest's for the summary.
std::string commit(Claimed& claimed) {
    claimed.set.commit();
    std::string written;
    auto add = [&written](const PendingOutput& output) { written += (written.empty() ? ": " : ", ") + output.path(); };
    for (auto& v : claimed.videos) add(*v);
    for (auto& s : claimed.sheets) add(*s);
    if (claimed.manifest) add(*claimed.manifest);
    return written;
}

/// The last line of a wedge: what it wrote, or which cells failed.
int report(const WedgePlan& plan, const Gathered& cells, const std::string& written, Progress& progress) {
    const GridLayout layout(plan);
    if (cells.failed.empty()) {
        char took[64];
        std::snprintf(took, sizeof took, " in %.1f s", progress.elapsed());
        const auto counted = [](std::size_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        progress.finish("springhost: wedge of " + counted(plan.cells.size(), "cell") + " (" +
                        std::to_string(layout.columns) + " x " + std::to_string(layout.rows) + " of " +
                        std::to_string(plan.width) + "x" + std::to_string(plan.height) + "), " +
                        counted(plan.frames, "frame") + took + written);
        return 0;
    }
    // One line: the first few failures in full, the rest in the manifest.
    constexpr std::size_t shown = 3;
    std::string text = "springhost: error: " + std::to_string(cells.failed.size()) + " of " +
                       std::to_string(plan.cells.size()) + " cells failed: ";
    for (std::size_t i = 0; i < cells.failed.size() && i < shown; ++i) {
        const std::size_t k = cells.failed[i];
        text += (i ? "; cell " : "cell ") + std::to_string(plan.cells[k].number) + " (" + plan.label(plan.cells[k]) +
                "): " + cells.rows[k].error;
    }
    if (cells.failed.size() > shown) text += "; and " + std::to_string(cells.failed.size() - shown) + " more";
    if (!written.empty()) text += " (written" + written + ")";
    progress.finish(text);
    return 1;
}

int assemble(const WedgeOptions& o) {
    if (!o.varies.empty() || !o.renderArguments.empty() || !o.cellOut.empty() || o.printCommands || !o.trace.empty() ||
        !o.pc2.empty() || !o.farm.empty())
        throw UsageError("--assemble '" + o.assemble + "' takes the cells as its " + planFileName +
                        " describes them; give only --out and --manifest with it");
    const WedgePlan plan = loadPlan(withSlash(o.assemble) + planFileName);
    const Requests requests = requestsOf(o, false);
    checkGrid(plan, requests.grid);
    std::vector<RunInput> inputs = {{withSlash(o.assemble) + planFileName, "the wedge plan"}};
    for (const WedgeCell& cell : plan.cells) inputs.push_back({withSlash(o.assemble) + cell.folder, "the cell folder"});
    const auto claimed = claim(requests.grid, o.manifest, "", inputs);

    // A farm's tasks recorded how each cell ended; without them only the frames tell.
    std::vector<CellStatus> recorded;
    if (farmRan(o.assemble))
        for (const CellRecord& r : cellRecords(plan, o.assemble)) recorded.push_back(r.status);
    const Gathered cells = gather(plan, o.assemble, o.listedAs.empty() ? o.assemble : o.listedAs,
                                  recorded.empty() ? nullptr : &recorded);
    Progress progress(plan.cells.size() * plan.frames, isatty(STDERR_FILENO) != 0);
    tileAndList(plan, cells, *claimed, progress, 0);
    return report(plan, cells, commit(*claimed), progress);
}

/// The wedge the command line asks for, checked against the plug-in's controls (loaded once,
/// here) before any cell runs.
WedgePlan planOf(const WedgeOptions& o, const Requests& requests) {
    std::vector<Vary> varies;
    for (const std::string& text : o.varies) varies.push_back(parseVary(text));
    const std::size_t count = cellCount(varies);
    if (count > saneCells && !o.force) {
        std::string shape;
        for (const Vary& v : varies) shape += (shape.empty() ? "" : " x ") + std::to_string(v.values.size());
        throw UsageError("the wedge has " + (count == SIZE_MAX ? std::string("too many") : std::to_string(count)) +
                        " cells (" + shape + "), more than " + std::to_string(saneCells) +
                        "; give --force to render them all");
    }

    WedgePlan plan;
    {
        Shot shot(o.plugin, o.settings);
        if (requests.particles) shot.plugin().requireStateExports("every cell's trace or point cache");
        shot.start(o.clock.times.front());
        for (const std::string& warning : shot.warnings()) warn(warning);
        const ControlTable& controls = shot.controls();
        for (const Vary& vary : varies) {
            const Control* control = controls.control(vary.key);
            if (!control)
                throw UsageError("--vary '" + vary.text + "': " + controls.unknownControl(vary.key));
            for (const std::string& key : plan.keys)
                if (controls.control(key) == control)
                    throw UsageError("--vary '" + vary.text + "': '" + control->label + "' is varied twice");
            for (double value : vary.values)
                if (!control->inRange(value)) {
                    warn("--vary: '" + control->label + "' = " + shortest(value) + " lies outside its range " +
                         shortest(control->min) + " to " + shortest(control->max) + "; served as given");
                    break;
                }
            plan.controls.push_back(control->label);
            plan.keys.push_back(vary.key);
        }
    }
    plan.cells = wedgeCells(varies);
    plan.columns = std::min(gridColumns(varies, plan.cells.size()), static_cast<int>(plan.cells.size()));
    plan.width = o.width;
    plan.height = o.height;
    plan.frames = o.clock.frames();
    plan.fps = o.clock.fps;
    plan.renderArguments = o.renderArguments;
    plan.quality = o.quality;
    plan.sheetColumns = o.sheetColumns;
    plan.sheetRows = o.sheetRows;
    plan.startFrame = o.startFrame;
    plan.outputs.push_back({"--out", framesFolder});
    plan.outputs.insert(plan.outputs.end(), requests.cell.begin(), requests.cell.end());

    checkGrid(plan, requests.grid);
    for (const CellOutput& output : requests.cell) {
        const OutputFormat* format = formatForPath(output.name);
        if (format && format->has(OutputFormat::evenSize) && (plan.width % 2 || plan.height % 2))
            throw HostError("every cell keeps its own '" + output.name + "', and an MP4 needs an even width and height, not " +
                            std::to_string(plan.width) + "x" + std::to_string(plan.height));
    }
    return plan;
}

/// Renders nothing: the plan into the cells' folder, and a render command a cell on standard output.
int printCommands(const WedgePlan& plan, const std::string& cellsFolder, const std::string& executable) {
    PendingOutput planFile(withSlash(cellsFolder) + planFileName, PendingOutput::Kind::file);
    savePlan(plan, planFile.temporary(), planFile.path(), executable, cellsFolder);
    planFile.commit();
    for (const WedgeCell& cell : plan.cells) {
        std::vector<std::string> line = {executable};
        for (const std::string& word : plan.command(cell, cellsFolder)) line.push_back(word);
        std::printf("%s\n", shellLine(line).c_str());
    }
    std::fflush(stdout);
    std::fprintf(stderr, "springhost: %zu cells planned in '%s'; once rendered: springhost wedge --assemble %s\n",
                 plan.cells.size(), escapeControls(cellsFolder).c_str(),
                 escapeControls(shellQuoted(cellsFolder)).c_str());
    return 0;
}

}  // namespace

int runWedge(const WedgeOptions& given) {
    const WedgeOptions o = withReview(given);
    if (!o.status.empty()) {
        if (!o.assemble.empty() || !o.varies.empty() || !o.renderArguments.empty() || !o.cellOut.empty() ||
            !o.manifest.empty() || !o.farm.empty() || o.printCommands)
            throw UsageError("--status '" + o.status + "' reads the cells as its " + planFileName +
                             " describes them; give nothing else with it");
        return printWedgeStatus(o.status);
    }
    if (!o.listedAs.empty() && o.assemble.empty()) throw UsageError("--listed-as names the cells of --assemble DIR");
    if (!o.assemble.empty()) return assemble(o);
    if (o.farm.empty() && (o.submit || !o.farmOptions.empty()))
        throw UsageError(std::string(o.submit ? "--submit" : "--farm-option") + " goes with --farm slurm");
    if (!o.farm.empty() && o.cellOut.empty())
        throw UsageError("--farm " + o.farm + " needs --cell-out DIR/, a folder the farm's nodes share, for the "
                         "cells, their scripts and their logs");
    if (!o.farm.empty() && o.printCommands) throw UsageError("--print-commands or --farm: give one");
    if (o.varies.empty()) throw UsageError("nothing to vary: give --vary LABEL=V1,V2,... or LABEL=FROM:TO:COUNT");
    if (o.printCommands && o.cellOut.empty())
        throw UsageError("--print-commands needs --cell-out DIR/, the folder the cells' renders write into");
    if (o.printCommands && !o.manifest.empty())
        throw UsageError("--manifest is written when the cells are assembled (--assemble DIR)");
    if (o.clock.frames() == 0) throw UsageError("nothing to render: no frames");
    const bool keepCells = !o.cellOut.empty();
    if (keepCells && !o.printCommands) {
        // The cells' folder is written whole, as a sequence is; an earlier one is not thrown away.
        std::error_code error;
        if (fs::exists(o.cellOut, error) && !fs::is_empty(o.cellOut, error))
            throw HostError("--cell-out '" + o.cellOut + "': it holds an earlier wedge's cells or other files; give a "
                            "new or empty folder");
    }
    const Requests requests = requestsOf(o, keepCells);
    const WedgePlan plan = planOf(o, requests);
    const std::string executable = executablePath();
    if (o.printCommands) return printCommands(plan, o.cellOut, executable);
    if (!o.farm.empty()) {
        std::vector<std::string> grid;
        for (const GridRequest& g : requests.grid) grid.push_back(g.path);
        return runOnSlurm({plan, executable, o.cellOut, grid, o.manifest, o.farmOptions, o.jobs, o.submit});
    }

    // Streamed, the grid is written while the cells draw, which takes them all at once; with
    // fewer at once their frames wait in PNG sequences.
    const std::size_t cellCount = plan.cells.size();
    const bool streamed = o.jobs ? o.jobs >= cellCount : cellCount <= mostStreamedCells;
    const auto cores = static_cast<unsigned>(availableCores());
    const unsigned jobs = static_cast<unsigned>(streamed ? cellCount : std::min<std::size_t>(o.jobs ? o.jobs : cores, cellCount));

    // Every output claims its place before any cell runs.
    const auto claimed = claim(requests.grid, o.manifest, keepCells ? withSlash(o.cellOut) : "",
                               {{o.plugin, "the plug-in"}, {o.settingsFile, "the settings file"}});
    std::optional<ScratchFolder> scratch;
    if (keepCells)
        savePlan(plan, withSlash(claimed->cells->temporary()) + planFileName, withSlash(o.cellOut) + planFileName,
                 executable, o.cellOut);
    else if (!streamed)
        scratch.emplace();
    const std::string cellsFolder = keepCells ? claimed->cells->temporary() : scratch ? scratch->path() : "";
    const WedgePlan::Frames frames = !streamed  ? WedgePlan::Frames::sequence
                                     : keepCells ? WedgePlan::Frames::streamAndSequence
                                                 : WedgePlan::Frames::stream;

    std::vector<std::vector<std::string>> commands;
    for (const WedgeCell& cell : plan.cells) {
        std::vector<std::string> argv = {executable};
        for (const std::string& word : plan.command(cell, cellsFolder, frames)) argv.push_back(word);
        commands.push_back(std::move(argv));
    }
    std::vector<std::string> environment;
    // The cells are the parallelism: with a core or less each, the software rasteriser's own
    // threads only cost (its pictures do not depend on them).
    if (!std::getenv("LP_NUM_THREADS"))
        environment.push_back("LP_NUM_THREADS=" + std::to_string(cores / jobs > 1 ? cores / jobs : 0));

    CellRunner runner(std::move(commands), jobs, environment, streamed);
    if (streamed) return streamWedge(plan, runner, *claimed, cellsFolder, keepCells ? o.cellOut : "", !o.review.empty());

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const std::size_t cellFrames = plan.cells.size() * plan.frames;
    Progress progress(2 * cellFrames, terminal);  // the cells' frames rendered, then tiled
    runner.run([&] {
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

    const Gathered cells = gather(plan, cellsFolder, keepCells ? o.cellOut : "", &runner.cells());
    tileAndList(plan, cells, *claimed, progress, cellFrames);
    if (!o.review.empty()) writeWedgeReview(cellsFolder, plan, succeeded(cells));
    return report(plan, cells, commit(*claimed), progress);
}

}  // namespace spring::host
