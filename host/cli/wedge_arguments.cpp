/*
 * Declares the options a wedge has of its own and lets every other word through the parser, to be
 * read as a render's options. declare must run first: it keeps the command and the jobs option,
 * which input asks after the parse for the words left over and for whether a count was typed.
 * input then returns a copy holding those words twice, as typed for passing on to the cells and as
 * the RenderInput they make. The command must therefore outlive the parse and the call to input.
 */
#include "host/cli/wedge_arguments.h"

#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/cli/usage_error.h"

namespace spring::host {

void WedgeArguments::declare(CLI::App& command) {
    command_ = &command;
    // Set before the options are added, since each takes its defaults when it is created: with
    // --jobs 2 --jobs 4, the 4 counts. The options that gather values override this with TakeAll.
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // One word is taken for each --vary. Without the limit, a list option could also swallow the
    // words after it, which may belong to the cells' render.
    command.add_option("--vary", input_.varies,
                       "LABEL=V1,V2,... or LABEL=FROM:TO:COUNT (COUNT values, both ends included): the "
                       "values of one control, named as in --set. Repeatable: every combination is a cell")
        ->type_name("LABEL=VALUES")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--out", input_.outputs,
                       "The grid, repeatable: .mp4 or .gif (the cells play side by side), .png (a row of "
                       "frames per cell); another kind (.csv, .pc2, ...) is every cell's own, kept under "
                       "--cell-out. Default: out/wedge.mp4 and out/wedge.png")
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--trace", input_.trace, "Every cell's CSV point cache, kept under --cell-out")
        ->type_name("FILE.csv");
    command.add_option("--pc2", input_.pc2, "Every cell's PC2 point cache, kept under --cell-out")->type_name("FILE.pc2");
    command.add_option("--events", input_.events, "Every cell's events, kept under --cell-out")->type_name("FILE.json");
    command.add_option("--manifest", input_.manifest,
                       "CSV: a row per cell with its values, outputs, status, exit status and error line")
        ->type_name("FILE.csv");
    // The option is kept so that input can tell a typed count from the default, which stands for a
    // choice made later.
    jobs_ = command.add_option("--jobs", input_.jobs,
                       "Cells rendered at once. With one a cell, they stream their frames into the grid "
                       "while they draw; with fewer, they hand them over as PNG sequences (default: every "
                       "cell, up to 64; beyond that, one a core). With --farm: the most on the farm at once")
        ->type_name("N");
    command.add_option("--cell-out", input_.cellOut,
                       "DIR/: keep every cell's outputs in DIR/cell_NNNN/ (its frames, its video, and "
                       "--trace, --pc2 and other outputs when asked), with the plan DIR/wedge.json")
        ->type_name("DIR/");
    command.add_flag("--force", input_.force, "Render more than 100 cells");
    command.add_flag("--print-commands", input_.printCommands,
                     "Render nothing: print each cell's self-contained 'springhost render' command, one a "
                     "line, writing into --cell-out DIR/, for GNU parallel or a cluster's array jobs");
    command.add_option("--assemble", input_.assemble,
                       "DIR: render nothing; tile the cells already rendered in DIR into the grid and the "
                       "manifest")
        ->type_name("DIR");
    // The name is checked while parsing, so code that gets a farm name from the command line sees
    // slurm or an empty text.
    command.add_option("--farm", input_.farm,
                       "slurm: render nothing here; write DIR/cells.sbatch, an sbatch array of the cells "
                       "with a task a cell, and DIR/assemble.sbatch, which tiles the grid and the manifest "
                       "once they have ended, beside the plan in --cell-out DIR/ (a folder the nodes share)")
        ->type_name("slurm")->check(CLI::IsMember({"slurm"}));
    command.add_flag("--submit", input_.submit,
                     "With --farm: submit both with sbatch, the grid's job depending on the cells' "
                     "(afterany), and print their job ids");
    command.add_option("--farm-option", input_.farmOptions,
                       "With --farm: an sbatch option for both jobs, e.g. --partition=render or "
                       "--time=2:00:00. Repeatable")
        ->type_name("OPTION")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--status", input_.status,
                       "DIR: render nothing; count the cells planned in DIR that are done, running, failed "
                       "or missing, each failed one with its error line and the line that renders it again")
        ->type_name("DIR");
    command.add_option("--listed-as", input_.listedAs,
                       "With --assemble: the name the manifest gives the cells' folder (default: DIR as "
                       "given); a farm's assembly gives the wedge's --cell-out")
        ->type_name("DIR/");
    command.add_option("--review", input_.review,
                       "DIR/: a folder to review the wedge in a browser: DIR/index.html shows the cells' videos "
                       "in a grid with one scrubber and an A/B view of two; each cell, kept in DIR/cell_NNNN/ as "
                       "with --cell-out, has its own page, cell.html")
        ->type_name("DIR/");
    // Without this the parser would refuse the render's options as unknown. It also lets typing
    // slips through, which is why input reads the leftovers as a render would.
    command.allow_extras();
    command.footer(
        "Every other option is a render option (see 'springhost render --help': --plugin, --fps, --frames, "
        "--seconds, --set, --size (a cell's), --camera, ...) and goes as given to every cell's render.");
}

WedgeInput WedgeArguments::input() const {
    WedgeInput in = input_;
    in.jobsGiven = jobs_->count() > 0;
    // The options the wedge does not know are the cells' render options: read here as a
    // render reads them, and passed on as given.
    in.renderArguments = command_->remaining();
    // A varied label with a space that the shell split leaves its value's first word alone,
    // and the rest a word among the extras that no option takes.
    const std::vector<std::string>& extras = in.renderArguments;
    // For --vary Rest length=1,2 typed without quotes, the option holds "Rest" and "length=1,2" is
    // left among the extras. A word with an equals sign right after an option is passed over, as
    // in --set Mass=2, because it may be that option's value. This runs before the render's parse,
    // which would otherwise meet the stray word first and could not tell where it came from.
    for (const std::string& vary : in.varies)
        for (std::size_t k = 0; k < extras.size() && vary.find('=') == std::string::npos; ++k)
            if (extras[k].find('=') != std::string::npos && extras[k][0] != '-' && (k == 0 || extras[k - 1][0] != '-'))
                throw UsageError("wedge: --vary '" + vary + "': " + quoteTheLabel("--vary", vary, extras[k]));
    try {
        // The wedge's own option names go along so that a misspelt one, which also ends up among
        // the extras, can be answered with the nearest of either command.
        in.render = renderInputOf(in.renderArguments, optionNames(*command_));
    } catch (const UsageError& e) {
        // Thrown anew with the command's name in front; errors of other types pass through
        // unchanged.
        throw UsageError(std::string("wedge: ") + e.what());
    }
    return in;
}

}  // namespace spring::host
