/*
 * Carries a wedge's outputs from the first checks to the closing line. The grid's size and memory
 * are checked against the plan, and claimOutputs then reserves a place for each output. Once cells
 * have run, gather turns their folders and statuses into manifest rows and grid cells that keep
 * the plan's order, so one index serves all three. Pictures and manifest are written under
 * temporary names, and commit has to come after that, since it is what gives them their final
 * names. Its text goes into report, which words the result and returns the exit code.
 */
#include "host/wedge/wedge_outputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "host/base/folder_path.h"
#include "host/base/resources.h"
#include "host/outputs/output_formats.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {
constexpr int largestGrid = 8192;  // pixels a side, as a picture may be
}  // namespace

void checkGrid(const WedgePlan& plan, const std::vector<GridOutput>& grid, const std::string& sizeShownAs) {
    const GridLayout layout(plan);
    const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
    for (const GridOutput& g : grid) {
        // Contact sheets are passed over: the side limit and the even size are asked of videos
        // alone.
        if (!g.format->has(OutputFormat::video)) continue;
        if (layout.width > largestGrid || layout.height > largestGrid)
            throw InputError(g.shownAs + ": the grid of " + std::to_string(layout.columns) + " x " +
                             std::to_string(layout.rows) + " cells is " + size + ", more than " +
                             std::to_string(largestGrid) + " pixels a side; give a smaller " + sizeShownAs);
        if (g.format->has(OutputFormat::evenSize) && (layout.width % 2 || layout.height % 2))
            throw InputError(g.shownAs + ": an MP4 needs an even width and height, and the grid is " + size +
                             "; give an even " + sizeShownAs);
    }
}

// `grids` is how many grids are held at once: several when cells stream into them, one when
// finished sequences are tiled.
void checkGridMemory(const WedgePlan& plan, const std::vector<GridOutput>& grid, std::size_t grids,
                     const WedgeNames& names) {
    const GridLayout layout(plan);
    const std::string cells = std::to_string(plan.cells.size()) + " cells of " + std::to_string(plan.width) + "x" +
                              std::to_string(plan.height);
    std::size_t videos = 0;
    bool mp4 = false;
    const GridOutput* firstVideo = nullptr;
    for (const GridOutput& g : grid) {
        if (!g.format->has(OutputFormat::video)) {
            // A single WedgeSheet serves all the sheet outputs, so each is checked against the
            // same figure and they are not summed.
            requireMemory(WedgeSheet::bytes(plan), g.shownAs + ": the contact sheet of " + cells + ", " +
                                                       std::to_string(WedgeSheet::tilesOf(plan)) + " tiles each",
                          "give a smaller " + names.sheet + " or " + names.size);
            continue;
        }
        ++videos;
        mp4 = mp4 || g.format->has(OutputFormat::evenSize);
        if (!firstVideo) firstVideo = &g;
    }
    // One GridWriter feeds all the videos, so they are checked together in one request; the
    // message names the first of them.
    if (firstVideo)
        requireMemory(GridWriter::bytes(plan, grids, videos, mp4),
                      firstVideo->shownAs + ": the grid of " + cells + " (" + std::to_string(layout.width) + "x" +
                          std::to_string(layout.height) + " pixels)",
                      "give a smaller " + names.size);
}

/// Checks every output's place, none of them one of `inputs`, then claims them all, before
/// any cell runs.
std::unique_ptr<ClaimedOutputs> claimOutputs(const std::vector<GridOutput>& grid, const std::string& manifest,
                                             const std::string& cellsFolder, const std::vector<RunInput>& inputs) {
    auto c = std::make_unique<ClaimedOutputs>();
    std::vector<std::size_t> slots;
    // add returns a slot that claim takes further down. Nothing is claimed until every path is in
    // the set and refuseInputs has compared them with the inputs, so a clash throws with no place
    // taken.
    for (const GridOutput& g : grid) slots.push_back(c->set.add(g.path, g.format->kind));
    // The 0 for an absent manifest or cells' folder is never used, as the claims below repeat the
    // same emptiness test.
    const std::size_t manifestSlot = manifest.empty() ? 0 : c->set.add(manifest, PendingOutput::Kind::file);
    const std::size_t cellsSlot = cellsFolder.empty() ? 0 : c->set.add(cellsFolder, PendingOutput::Kind::directory);
    c->set.refuseInputs(inputs);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (grid[k].format->has(OutputFormat::video)) {
            // Both vectors grow together, so formats[v] belongs to videos[v]; videosOf relies on
            // it.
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

// `statuses` may be null, as in an assembly without a farm's records; the frames found then decide
// alone. `streamed` holds the frames each cell delivered and must come with `statuses`, which that
// branch reads unconditionally.
Gathered gather(const WedgePlan& plan, const std::string& cellsFolder, const std::string& keptAs,
                const std::vector<CellStatus>* statuses, const std::vector<std::size_t>* streamed) {
    // A cell's error names the folder it wrote into; the user knows it by its final name.
    auto renamed = [&](std::string error) {
        const std::string from = withoutSlash(cellsFolder), to = withoutSlash(keptAs);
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
            // A cell with an error of its own keeps it. This text serves one that has none, such
            // as a clean exit after 48 of 50 frames.
            if (!row.succeeded && row.error.empty())
                row.error = "its stream ended after " + std::to_string(delivered) + " of the " +
                            std::to_string(plan.frames) + " frames";
        } else {
            // A cell known to have failed is not searched for frames, so a partial sequence it
            // left behind is not tiled.
            if (!statuses || (*statuses)[k].succeeded()) {
                CellFrames frames = findCellFrames(folder + framesFolder, plan.frames);
                grid.frames = std::move(frames.files);
                if (row.error.empty()) row.error = frames.problem;
            }
            // A clean exit is not enough here: without usable frames the cell counts as failed,
            // with the problem found as its error.
            row.succeeded = !grid.frames.empty();
        }
        grid.failed = !row.succeeded;
        // The files are looked up where they are now but listed under the kept name: with `keptAs`
        // "out" and cell folder "c1", a video is listed as "out/c1/cell.mp4" and a sequence as
        // "out/c1/frames/".
        if (!keptAs.empty()) {
            std::error_code error;
            // With the error code, a folder that cannot be opened gives an empty list instead of
            // an exception.
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                row.outputs.push_back(withSlash(keptAs) + cell.folder + "/" + name + (entry.is_directory() ? "/" : ""));
            }
            // Directory order is unspecified; sorting keeps the manifest the same from run to run.
            std::sort(row.outputs.begin(), row.outputs.end());
        }
        // These are indices into the plan's cells, not cell numbers; report looks the numbers up.
        if (!row.succeeded) g.failed.push_back(k);
        g.grid.push_back(std::move(grid));
        g.rows.push_back(std::move(row));
    }
    return g;
}

/// Tiles the gathered cells into the claimed outputs and writes the manifest, all still under
/// temporary names.
void tileAndList(const WedgePlan& plan, const Gathered& cells, ClaimedOutputs& claimed, Progress& progress,
                 std::size_t progressBefore) {
    std::optional<WedgeSheet> sheet;
    if (!claimed.sheets.empty()) sheet.emplace(plan);
    const std::size_t share = plan.cells.size() * plan.frames;  // of the bar, as much as rendering them
    GridWriter writer(plan, cells.grid, videosOf(claimed), sheet ? &*sheet : nullptr, 1);
    tileWedge(plan, cells.grid, writer, [&](std::size_t done, std::size_t frames) {
        // With 6 cells of 50 frames the share is 300. After a local run that already counted 300,
        // tiling 25 of 50 frames puts the bar at 300 + 150 = 450 of 600.
        progress.update(progressBefore + share * done / frames);
    });
    for (auto& s : claimed.sheets) sheet->save(cells.grid, s->temporary(), s->path());
    // The temporary name receives the bytes; the final path is passed so that an error names the
    // file the user asked for.
    if (claimed.manifest) writeManifest(claimed.manifest->temporary(), plan, cells.rows, claimed.manifest->path());
}

// The list borrows its pointers from `claimed`, which must outlive any writer given them.
std::vector<GridVideo> videosOf(ClaimedOutputs& claimed) {
    std::vector<GridVideo> videos;
    for (std::size_t v = 0; v < claimed.videos.size(); ++v) videos.push_back({claimed.videos[v].get(), claimed.formats[v]});
    return videos;
}

/// Gives every output its name, all or none; returns the grid's and the manifest's for the summary.
std::string commit(ClaimedOutputs& claimed) {
    claimed.set.commit();
    std::string written;
    // The text starts with ": " so that it can follow the summary directly, as in ": grid.mp4,
    // list.csv". It stays empty when there is neither a grid output nor a manifest, which report
    // tests for.
    auto add = [&written](const PendingOutput& output) { written += (written.empty() ? ": " : ", ") + output.path(); };
    for (auto& v : claimed.videos) add(*v);
    for (auto& s : claimed.sheets) add(*s);
    if (claimed.manifest) add(*claimed.manifest);
    return written;
}

/// The last line of a wedge: what it wrote, or which cells failed.
int report(const WedgePlan& plan, const Gathered& cells, const std::string& written, Progress& progress,
           const WedgeReport& how) {
    // The callback gets the line even when printing is off.
    const auto finish = [&](const std::string& line) {
        if (how.lastLine) how.lastLine(line);
        if (how.print) progress.finish(line);
    };
    const GridLayout layout(plan);
    if (cells.failed.empty()) {
        char took[64];
        std::snprintf(took, sizeof took, " in %.1f s", progress.elapsed());
        const auto counted = [](std::size_t n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        finish("springhost: wedge of " + counted(plan.cells.size(), "cell") + " (" +
                        std::to_string(layout.columns) + " x " + std::to_string(layout.rows) + " of " +
                        std::to_string(plan.width) + "x" + std::to_string(plan.height) + "), " +
                        counted(plan.frames, "frame") + took + written);
        return 0;
    }
    // One line: the first few failures in full, the rest in the manifest.
    constexpr std::size_t shown = 3;
    std::string text = "springhost: error: " + std::to_string(cells.failed.size()) + " of " +
                       std::to_string(plan.cells.size()) + " cells failed: ";
    // With 5 failures, three are spelled out and the line goes on with "; and 2 more".
    for (std::size_t i = 0; i < cells.failed.size() && i < shown; ++i) {
        const std::size_t k = cells.failed[i];
        text += (i ? "; cell " : "cell ") + std::to_string(plan.cells[k].number) + " (" + plan.label(plan.cells[k]) +
                "): " + cells.rows[k].error;
    }
    if (cells.failed.size() > shown) text += "; and " + std::to_string(cells.failed.size() - shown) + " more";
    // Callers commit before reporting, failed cells or not, so the outputs exist and are named
    // here too.
    if (!written.empty()) text += " (written" + written + ")";
    finish(text);
    return 1;
}

}  // namespace spring::host
