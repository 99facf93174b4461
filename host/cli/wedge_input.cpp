/*
 * Checks a wedge's options against each other and builds the WedgeDef that says what to render,
 * tile or report. wedgeDef first rewrites a --review into a kept cell folder and one more output,
 * so that the later steps need no case for it. It then reads the render options shared by the
 * cells and picks one mode: a status and an assembly return early, while a run that renders goes
 * on to its outputs and varied values. Nothing is rendered here, so options that do not go
 * together are refused before any cell costs time.
 */
#include "host/cli/wedge_input.h"

#include <cstdint>
#include <filesystem>

#include "host/base/folder_path.h"
#include "host/cli/command_words.h"
#include "host/cli/option_values.h"
#include "host/review/review_folder.h"
#include "host/wedge/wedge_plan.h"
#include "host/wedge/wedge_review.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

/// More cells than this take --force: past it a typing slip costs hours.
constexpr std::size_t saneCells = 100;

/// The modes that take none of the rest: the status and the assembly of a planned folder.
void checkReadingModes(const WedgeInput& in) {
    if (!in.status.empty() &&
        (!in.assemble.empty() || !in.varies.empty() || !in.renderArguments.empty() || !in.cellOut.empty() ||
         !in.manifest.empty() || !in.farm.empty() || in.printCommands))
        throw UsageError("--status '" + in.status + "' reads the cells as its " + planFileName +
                         " describes them; give nothing else with it");
    if (!in.listedAs.empty() && in.assemble.empty()) throw UsageError("--listed-as names the cells of --assemble DIR");
    // What would describe cells or add outputs of their own is refused, because the plan in the
    // folder already settles it. The grid and the manifest are made anew from the finished cells,
    // so they may be given.
    if (!in.assemble.empty() && (!in.varies.empty() || !in.renderArguments.empty() || !in.cellOut.empty() ||
                                 in.printCommands || !in.trace.empty() || !in.pc2.empty() || !in.events.empty() ||
                                 !in.farm.empty()))
        throw UsageError("--assemble '" + in.assemble + "' takes the cells as its " + planFileName +
                         " describes them; give only --out and --manifest with it");
}

/// The wedge `in` asks for with --review: the cells kept in the review's folder, each writing
/// its page; as given without it.
WedgeInput withReview(const WedgeInput& in) {
    if (in.review.empty()) return in;
    if (!in.farm.empty() || in.printCommands || !in.assemble.empty() || !in.status.empty())
        throw UsageError("--review '" + in.review + "' writes its page once the cells are rendered here; it goes "
                         "with neither --farm, --print-commands, --assemble nor --status");
    // Compared without the closing slash, so that "out/r" and "out/r/" count as the same folder.
    if (!in.cellOut.empty() && withoutSlash(in.cellOut) != withoutSlash(in.review))
        throw UsageError("--review '" + in.review + "' keeps the cells in its own folder; give --cell-out '" +
                         in.review + "' or leave it out");
    if (threeVersion().empty()) throwWithoutThree("--review '" + in.review + "'");
    WedgeInput reviewed = in;
    reviewed.cellOut = withoutSlash(in.review) + "/";
    // From here on the page is one more --out. sortOutputs files it with the outputs each cell
    // writes for itself, which need the cell folder set just above.
    reviewed.outputs.push_back(cellReviewPage);
    return reviewed;
}

/// What a wedge that renders asks for, checked as going together.
WedgeMode renderingMode(const WedgeInput& in) {
    // Reached with --submit or --farm-option but no farm; when both were typed, the message names
    // --submit.
    if (in.farm.empty() && (in.submit || !in.farmOptions.empty()))
        throw UsageError(std::string(in.submit ? "--submit" : "--farm-option") + " goes with --farm slurm");
    if (!in.farm.empty() && in.cellOut.empty())
        throw UsageError("--farm " + in.farm + " needs --cell-out DIR/, a folder the farm's nodes share, for the "
                         "cells, their scripts and their logs");
    if (!in.farm.empty() && in.printCommands) throw UsageError("--print-commands or --farm: give one");
    if (in.varies.empty()) throw UsageError("nothing to vary: give --vary LABEL=V1,V2,... or LABEL=FROM:TO:COUNT");
    if (in.printCommands && in.cellOut.empty())
        throw UsageError("--print-commands needs --cell-out DIR/, the folder the cells' renders write into");
    if (in.printCommands && !in.manifest.empty())
        throw UsageError("--manifest is written when the cells are assembled (--assemble DIR)");
    // Only a typed count is judged. This also keeps the cast below from turning a negative number
    // into a huge one.
    if (in.jobsGiven && (in.jobs < 1 || in.jobs > 4096))
        throw UsageError("--jobs '" + std::to_string(in.jobs) + "': expected 1 to 4096");
    if (in.printCommands) return PrintedCommands{};
    // Zero stands for "not given", which no typed count can be after the check above.
    const auto jobs = static_cast<unsigned>(in.jobsGiven ? in.jobs : 0);
    if (in.farm.empty()) return LocalRun{jobs};
    // Each must start with a dash and have something after it: "-p" passes, while "-" and
    // "partition=render" are refused.
    for (const std::string& option : in.farmOptions)
        if (option.size() < 2 || option[0] != '-')
            throw UsageError("--farm-option '" + option + "': expected one sbatch option, e.g. --partition=render");
    return FarmRun{jobs, in.submit, in.farmOptions};
}

/// Every path and value that goes into the lines printed or scripted for a scheduler (`where`):
/// a line break there would make one cell's line several, and the lines after it commands of
/// their own. Each refused naming the option it was given with.
void refuseControls(const WedgeInput& in, const std::string& where) {
    auto check = [&where](const std::string& option, const std::string& text) {
        if (holdsControls(text))
            throw UsageError(option + ": " + where + " cannot hold a line break or other control character, as '" +
                             text + "' does");
    };
    check("--cell-out", in.cellOut);
    check("--trace", in.trace);
    check("--pc2", in.pc2);
    check("--manifest", in.manifest);
    for (const std::string& out : in.outputs) check("--out", out);
    for (const std::string& vary : in.varies) check("--vary", vary);
    for (const std::string& option : in.farmOptions) check("--farm-option", option);
    // A cell's render options as given: a value is named by the option before it.
    std::string option = "a render option";
    for (const std::string& word : in.renderArguments) {
        // Remembers the latest option so that a bad value is reported under it. In "--set=A=1" the
        // name ends at the first equals sign, giving "--set"; a lone dash is not taken for an
        // option.
        if (word.size() > 1 && word[0] == '-') option = word.substr(0, word.find('='));
        check(option, word);
    }
}

/// The outputs sorted: the grid's, and what every cell keeps of its own beyond its frames.
void sortOutputs(const WedgeInput& in, bool keepCells, WedgeDef& def) {
    // Two lists, because the cell's own videos are named after the grid is known: own holds what
    // was asked for, and cell becomes the final list, with the videos in front.
    std::vector<CellOutput> own, cell;
    for (const std::string& path : in.outputs) {
        const OutputFormat* format = formatForPath(path);
        if (!format) throw UsageError("--out '" + path + "': expected a path ending in " + knownSuffixes());
        // Tested first, so a format that can be tiled goes to the grid even if it also holds
        // pixels.
        if (format->has(OutputFormat::grid)) {
            def.grid.push_back({path, format, "--out '" + path + "'"});
        } else if (format->has(OutputFormat::pixels) && std::string(format->name) != "review") {
            throw UsageError("--out '" + path + "': the grid is a .mp4, .gif or .png; every cell's frames are kept "
                             "under --cell-out");
        } else {
            // Only the file name is kept, as each cell writes into a folder of its own:
            // "runs/a/points.csv" becomes "points.csv".
            own.push_back({"--out", fs::path(path).filename().string()});
            def.particles = def.particles || format->has(OutputFormat::particles);
        }
    }
    if (!in.trace.empty()) own.push_back({"--trace", fs::path(in.trace).filename().string()});
    if (!in.pc2.empty()) own.push_back({"--pc2", fs::path(in.pc2).filename().string()});
    if (!in.events.empty()) own.push_back({"--events", fs::path(in.events).filename().string()});
    def.particles = def.particles || !in.trace.empty() || !in.pc2.empty() || !in.events.empty();
    // Without a kept cell folder these files would have nowhere to go. The first one is enough to
    // name the problem.
    if (!own.empty() && !keepCells)
        throw UsageError(own.front().option + " '" + own.front().name +
                        "': every cell writes its own, kept under --cell-out DIR/; give one");
    // A cell kept whole has its own video of each kind the grid is written in.
    if (keepCells)
        for (const GridOutput& g : def.grid) {
            const std::string name = g.format->has(OutputFormat::video) ? std::string("cell") + g.format->suffix : "cell.png";
            bool known = false;
            // Two grids of one format, such as a.mp4 and b.mp4, come to the same name for the
            // cell, which must be listed once.
            for (const CellOutput& c : cell) known = known || c.name == name;
            if (!known) cell.push_back({"--out", name});
        }
    for (const CellOutput& c : own) {
        // Each accepted name joins the list being searched, so this catches two of the user's
        // files as well as a clash with the cell's video: a/x.csv and b/x.csv are both x.csv and
        // are refused.
        for (const CellOutput& other : cell)
            if (other.name == c.name || c.name + "/" == framesFolder)
                throw UsageError("'" + c.name + "' is given as two of every cell's outputs");
        // A path ending in a slash has an empty file name, and a dot or two dots would name a
        // folder.
        if (c.name.empty() || c.name == "." || c.name == "..")
            throw UsageError(c.option + ": expected a file name for every cell's own");
        cell.push_back(c);
    }
    // The frames come first, then the cell's videos, then the user's own outputs in the order they
    // were gathered.
    def.cellOutputs = {{"--out", framesFolder}};
    def.cellOutputs.insert(def.cellOutputs.end(), cell.begin(), cell.end());
}

/// The varied values, refused before the plug-in is loaded when there are more cells than a
/// slip should cost.
void readVaries(const WedgeInput& in, WedgeDef& def) {
    for (const std::string& text : in.varies) {
        // The two lists run side by side: entry k of varyShownAs is the text for entry k of
        // varies.
        def.varies.push_back(varyOption(text));
        def.varyShownAs.push_back(varyShownAs(text));
    }
    const std::size_t count = cellCount(def.varies);
    // Three controls of 5 values make 125 cells, refused as "125 cells (5 x 5 x 5)" unless forced;
    // exactly 100 pass. A count of SIZE_MAX is shown as "too many" instead of a number.
    if (count > saneCells && !in.force) {
        std::string shape;
        for (const Vary& v : def.varies) shape += (shape.empty() ? "" : " x ") + std::to_string(v.values.size());
        throw UsageError("the wedge has " + (count == SIZE_MAX ? std::string("too many") : std::to_string(count)) +
                         " cells (" + shape + "), more than " + std::to_string(saneCells) +
                         "; give --force to render them all");
    }
}

}  // namespace

WedgeDef wedgeDef(const WedgeInput& given) {
    const WedgeInput in = withReview(given);
    // Before any value is read: a name the lines cannot hold is refused as such.
    if (in.printCommands && in.farm.empty()) refuseControls(in, "a printed command line");
    // With both --farm and --print-commands neither check runs, and the pair itself is refused
    // further down.
    if (!in.farm.empty() && !in.printCommands) refuseControls(in, "a batch script");
    WedgeDef def;
    def.review = !in.review.empty();
    // The options are read once for all the cells, as one render. What follows refuses the parts
    // of that render a grid cannot use and copies the rest.
    const RenderDef render = cellRenderDef(in.render);
    if (render.range)
        throw UsageError("wedge: a range of frames (--range, or a settings file's range) is not taken: the grid "
                         "tiles every frame of its cells");
    if (sequenceOption(in.render.sequence) != "png")
        throw UsageError("wedge: --sequence " + in.render.sequence + ": a cell's frames are the pictures its grid "
                         "tiles is made of; keep each cell's meshes as .glb");
    def.shot = render.shot;
    def.quality = render.quality;
    def.sheetColumns = render.sheetColumns;
    def.sheetRows = render.sheetRows;
    // Needs frames that are the same for every cell, since the sheet has one row of them per cell.
    if (render.sheetFrames.mode == SheetFrames::Mode::events)
        throw UsageError("wedge: --sheet-frames events: every cell's events are its own, and the grid's sheet shows "
                         "the same frames of each; give even or the frames");
    def.sheetFrames = render.sheetFrames.list;
    def.startFrame = render.startFrame;
    def.renderArguments = in.renderArguments;
    def.manifest = in.manifest;
    def.cellOut = in.cellOut;
    def.commands = wedgeCommands();
    // The names are passed as data, so that code given the def can name an option without knowing
    // the command line.
    def.names.cellOut = "--cell-out";
    def.names.vary = "--vary";
    def.names.farmOption = "--farm-option";
    def.names.submit = "--submit";
    def.names.size = "--size";
    def.names.sheet = "--sheet";
    checkReadingModes(in);
    if (!in.status.empty()) {
        def.mode = StatusReport{in.status};
        return def;
    }
    if (!in.assemble.empty()) {
        // An assembly keeps no cells, so an output that belongs to each cell is refused here and
        // only the grid's are accepted.
        sortOutputs(in, false, def);
        def.mode = Assembly{in.assemble, in.listedAs};
        return def;
    }
    // Comes before the values are read, so a wedge with nothing to vary or with clashing options
    // gets that message first.
    def.mode = renderingMode(in);
    if (def.shot.clock.frames() == 0) throw UsageError("nothing to render: no frames");
    // A cell folder, typed or set by withReview, is what makes the cells keep their own files.
    sortOutputs(in, !in.cellOut.empty(), def);
    readVaries(in, def);
    return def;
}

}  // namespace spring::host
