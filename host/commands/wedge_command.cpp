// springhost wedge: the shot rendered once for every combination of varied values, the cells
// side by side.

#include "host/base/host_error.h"
#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

namespace {

class WedgeCommand final : public Command {
public:
    void declare(CLI::App& command) override;
    int run() override;

private:
    CLI::App* command_ = nullptr;
    WedgeOptions wedge_;
};

void WedgeCommand::declare(CLI::App& command) {
    command_ = &command;
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command.add_option("--vary", wedge_.varies,
                       "LABEL=V1,V2,... or LABEL=FROM:TO:COUNT (COUNT values, both ends included): the "
                       "values of one control, named as in --set. Repeatable: every combination is a cell")
        ->type_name("LABEL=VALUES")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--out", wedge_.outputs,
                       "The grid, repeatable: .mp4 or .gif (the cells play side by side), .png (a row of "
                       "frames per cell); another kind (.csv, .pc2, ...) is every cell's own, kept under "
                       "--cell-out. Default: out/wedge.mp4 and out/wedge.png")
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--trace", wedge_.trace, "Every cell's CSV point cache, kept under --cell-out")
        ->type_name("FILE.csv");
    command.add_option("--pc2", wedge_.pc2, "Every cell's PC2 point cache, kept under --cell-out")->type_name("FILE.pc2");
    command.add_option("--manifest", wedge_.manifest,
                       "CSV: a row per cell with its values, outputs, status, exit status and error line")
        ->type_name("FILE.csv");
    command.add_option("--jobs", wedge_.jobs,
                       "Cells rendered at once. With one a cell, they stream their frames into the grid "
                       "while they draw; with fewer, they hand them over as PNG sequences (default: every "
                       "cell, up to 64; beyond that, one a core). With --farm: the most on the farm at once")
        ->type_name("N")->check(CLI::Range(1u, 4096u));
    command.add_option("--cell-out", wedge_.cellOut,
                       "DIR/: keep every cell's outputs in DIR/cell_NNNN/ (its frames, its video, and "
                       "--trace, --pc2 and other outputs when asked), with the plan DIR/wedge.json")
        ->type_name("DIR/");
    command.add_flag("--force", wedge_.force, "Render more than 100 cells");
    command.add_flag("--print-commands", wedge_.printCommands,
                     "Render nothing: print each cell's self-contained 'springhost render' command, one a "
                     "line, writing into --cell-out DIR/, for GNU parallel or a cluster's array jobs");
    command.add_option("--assemble", wedge_.assemble,
                       "DIR: render nothing; tile the cells already rendered in DIR into the grid and the "
                       "manifest")
        ->type_name("DIR");
    command.add_option("--farm", wedge_.farm,
                       "slurm: render nothing here; write DIR/cells.sbatch, an sbatch array of the cells "
                       "with a task a cell, and DIR/assemble.sbatch, which tiles the grid and the manifest "
                       "once they have ended, beside the plan in --cell-out DIR/ (a folder the nodes share)")
        ->type_name("slurm")->check(CLI::IsMember({"slurm"}));
    command.add_flag("--submit", wedge_.submit,
                     "With --farm: submit both with sbatch, the grid's job depending on the cells' "
                     "(afterany), and print their job ids");
    command.add_option("--farm-option", wedge_.farmOptions,
                       "With --farm: an sbatch option for both jobs, e.g. --partition=render or "
                       "--time=2:00:00. Repeatable")
        ->type_name("OPTION")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--status", wedge_.status,
                       "DIR: render nothing; count the cells planned in DIR that are done, running, failed "
                       "or missing, each failed one with its error line and the line that renders it again")
        ->type_name("DIR");
    command.add_option("--listed-as", wedge_.listedAs,
                       "With --assemble: the name the manifest gives the cells' folder (default: DIR as "
                       "given); a farm's assembly gives the wedge's --cell-out")
        ->type_name("DIR/");
    command.add_option("--review", wedge_.review,
                       "DIR/: a folder to review the wedge in a browser: DIR/index.html shows the cells' videos "
                       "in a grid with one scrubber and an A/B view of two; each cell, kept in DIR/cell_NNNN/ as "
                       "with --cell-out, has its own page, cell.html")
        ->type_name("DIR/");
    command.allow_extras();
    command.footer(
        "Every other option is a render option (see 'springhost render --help': --plugin, --fps, --frames, "
        "--seconds, --set, --size (a cell's), --camera, ...) and goes as given to every cell's render.");
}

int WedgeCommand::run() {
    // The options the wedge does not know are the cells' render options: checked here as a
    // render checks them, and passed on as given.
    wedge_.renderArguments = command_->remaining();
    CLI::App cell{"", "render"};
    RenderArguments render;
    render.declare(cell);
    try {
        std::vector<std::string> arguments(wedge_.renderArguments.rbegin(), wedge_.renderArguments.rend());
        cell.parse(arguments);
    } catch (const CLI::ParseError& e) {
        throw UsageError("wedge: " + parseErrorLine(cell, e, optionNames(*command_)));
    }
    const RenderOptions options = render.options();
    static_cast<ShotOptions&>(wedge_) = options;
    wedge_.quality = options.quality;
    wedge_.sheetColumns = options.sheetColumns;
    wedge_.sheetRows = options.sheetRows;
    wedge_.startFrame = options.startFrame;
    if (options.sequence != "png")
        throw UsageError("wedge: --sequence " + options.sequence + ": a cell's frames are the pictures its grid "
                         "tiles is made of; keep each cell's meshes as .glb");
    return runWedge(wedge_);
}

}  // namespace

std::unique_ptr<Command> makeWedgeCommand() { return std::make_unique<WedgeCommand>(); }

}  // namespace spring::host
