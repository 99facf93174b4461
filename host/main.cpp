// springhost: a host for the model plug-in. It loads the plug-in by path, serves it the
// controls and the animation clock, and renders, shows or lists what it provides.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "host/commands/commands.h"
#include "host/commands/help_format.h"
#include "host/host_error.h"
#include "host/number_format.h"
#include "host/option_parsing.h"
#include "host/outputs/output_formats.h"
#include "host/session/plugin_guard.h"
#include "host/session/plugin_loader.h"
#include "host/settings_file.h"
#include "host/signals/interrupt.h"
#include "host/timeline/frame_cache.h"
#include "host/wedge/wedge_plan.h"

using namespace spring::host;

namespace {

/// The shot options as text, turned into ShotOptions once parsed.
struct ShotArguments {
    // An empty text means the option was not given, since the nonEmpty check refuses an empty one;
    // shotOptions then falls back on defaultPluginPath().
    std::string plugin;
    // The defaults are texts too, so that they run through the same parsers as typed values. A
    // text with a default cannot show whether its option was typed, which is why the Option
    // pointers below are asked for their count.
    std::string fps = "60";
    std::string frames = "300";
    std::string seconds;
    // One entry for each --times on the command line, each still holding its commas; parseTimes
    // splits them and joins the entries into a single list.
    std::vector<std::string> times;
    std::vector<std::string> settings;
    std::string size = "960x540";
    std::string settingsFile;
    std::string cacheBudget;
    /// The options that a settings file's values give way to, when given.
    CLI::Option *fpsOption = nullptr, *lengthOptions[3] = {}, *sizeOption = nullptr;
};

/// An empty value is refused, not taken for "not given".
CLI::Validator nonEmpty(const std::string& expected) {
    // CLI11 takes an empty string from a validator as success and anything else as the error text.
    // The lambda holds its own copy of `expected`, because it runs during parsing, when the
    // argument may be long gone. The empty description adds nothing to the option's help.
    return CLI::Validator(
        [expected](std::string& value) { return value.empty() ? "expected " + expected + ", not ''" : std::string(); },
        "");
}
const CLI::Validator named = nonEmpty("a name");

// Registers the options that render and view share, once for each of the two with its own `a`.
// CLI11 keeps references to the strings in `a` and writes them while parsing, so `a` must stay in
// place and outlive the parse. option_defaults() reaches just the options added after it: a group
// name holds from there on, and TakeLast stands unless an option sets its own policy.
void addShotOptions(CLI::App& command, ShotArguments& a) {
    // A repeated option takes its last value, as in most tools.
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("Plug-in");
    command.add_option("--plugin", a.plugin, "The plug-in to load (default: libspring.so beside springhost)")
        ->type_name("PATH")->check(named);
    command.option_defaults()->group("Shot");
    // The pointer is kept for count(): a settings file's rate is used only when --fps was not
    // typed, and typing the default, --fps 60, counts as typed.
    a.fpsOption = command.add_option("--fps", a.fps,
                                     "Frames per second, or a ratio such as 24000/1001: frame n is shown at host time n / FPS")
        ->type_name("FPS")->capture_default_str();
    auto* frames = command.add_option("--frames", a.frames, "Number of frames, from host time 0 (1 to 10000000)")
        ->type_name("N")->capture_default_str();
    auto* seconds = command.add_option("--seconds", a.seconds, "Length of the shot: round(S x FPS) frames")
        ->type_name("S")->check(nonEmpty("a length"));
    // allow_extra_args(false) gives each --times exactly one word, where a vector would otherwise
    // go on taking the words after it.
    auto* times = command.add_option("--times", a.times,
                                     "Host time of every frame, comma-separated (repeated or backward "
                                     "times are shown as given)")
                      ->type_name("T0,T1,...")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    // The shot has one length, so CLI11 refuses two of these in a single command. shotOptions can
    // then test them one after another without a rule for which wins.
    frames->excludes(seconds)->excludes(times);
    seconds->excludes(times);
    a.lengthOptions[0] = frames;
    a.lengthOptions[1] = seconds;
    a.lengthOptions[2] = times;
    command.add_option("--set", a.settings,
                       "Set a control by its label as registered (or by index); "
                       "with @TIME from the frames at or after host time TIME. Repeatable")
        ->type_name("LABEL=VALUE[@TIME]")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--settings", a.settingsFile,
                       "A settings file (JSON: fps, frames, size and controls by label, as the viewer "
                       "saves it); the options given here, --set among them, apply on top")
        ->type_name("FILE.json")->check(named);
    command.add_option("--cache-budget", a.cacheBudget,
                       "Bytes the frame cache (view, render --clock cached) may hold, e.g. 64M (K, M, G: "
                       "binary multiples); default 256M")
        ->type_name("BYTES")->check(nonEmpty("bytes"));
    command.option_defaults()->group("Picture");
    a.sizeOption = command.add_option("--size", a.size, "Picture size WIDTHxHEIGHT, or 720p, 1080p or 4k")
        ->type_name("SIZE")->capture_default_str();
}

// Turns the texts into checked values, to be called once the parse has filled `a` and the options'
// counts. Rate, length and size come from the command line if typed there, else from the settings
// file, else from the default text. A bad value throws HostError, which runCommandLine turns into
// one line and a status.
ShotOptions shotOptions(const ShotArguments& a) {
    ShotOptions o;
    o.plugin = a.plugin.empty() ? defaultPluginPath() : a.plugin;
    ShotSettings file;
    if (!a.settingsFile.empty()) file = readSettingsFile(a.settingsFile);
    o.settingsFile = a.settingsFile;
    // Without the option, o.cacheBudget keeps the value ShotOptions starts with.
    if (!a.cacheBudget.empty()) {
        const auto budget = parseBytes(a.cacheBudget);
        if (!budget) throw HostError("--cache-budget '" + a.cacheBudget + "': expected bytes, e.g. 4096, 64K, 256M or 1G");
        o.cacheBudget = *budget;
    }
    // What the command line gives replaces the file's.
    const FrameRate rate = file.rate && a.fpsOption->count() == 0 ? *file.rate : parseFrameRate(a.fps);
    o.rate = rate;
    const bool lengthGiven = a.lengthOptions[0]->count() + a.lengthOptions[1]->count() + a.lengthOptions[2]->count() > 0;
    const std::string tooSlow = "--fps '" + a.fps + "': so few frames a second that the frames' times would not be finite";
    // At 1e-310 frames a second, 1 / fps would be about 1e310, past the largest double (about
    // 1.8e308), and becomes infinite. Refusing it here stops such a rate before a clock is built
    // from it, the one for --times included.
    if (!std::isfinite(1.0 / rate.fps)) throw HostError(tooSlow);
    if (!a.times.empty()) {
        o.clock = FrameClock::explicitTimes(parseTimes(a.times), rate.fps);
    } else if (!a.seconds.empty()) {
        const auto seconds = parseNumber(a.seconds);
        // A text that is not a number makes frames 0 and is refused with the too-short lengths. At
        // 60 frames a second, 2.5 gives 150 frames, 0.01 gives 0.6 and so 1 frame, and 0.005 gives
        // 0.3, which rounds to 0 and is refused.
        const double frames = seconds ? std::round(*seconds * rate.fps) : 0.0;
        if (!seconds || frames < 1)
            throw HostError("--seconds '" + a.seconds + "': expected a positive length of at least one frame");
        // This has to come before the cast below: a double beyond the range of size_t, infinity
        // included, has no defined conversion.
        if (frames > static_cast<double>(maxFrames))
            throw HostError("--seconds '" + a.seconds + "': at most " + std::to_string(maxFrames) + " frames");
        o.clock = rate.clock(static_cast<std::size_t>(frames));
    } else {
        // With --times and --seconds ruled out, lengthGiven here means that --frames was typed;
        // its text then wins over the file's count, even when it is the default 300.
        o.clock = rate.clock(file.frames && !lengthGiven ? *file.frames : parseFrameCount(a.frames));
    }
    // One frame's duration can be finite while the last frame's time is not: at 1e-307 frames a
    // second, the last of 300 frames comes at 299 / 1e-307, about 3e309. back() needs a clock of
    // at least one frame; the command-line lengths are refused below that.
    if (!std::isfinite(o.clock.times.back())) throw HostError(tooSlow);
    // The file's settings come first, as if typed before the --set options.
    o.settings = file.controls;
    for (const std::string& text : a.settings) o.settings.push_back(parseSetting(text));
    std::tie(o.width, o.height) = parseSize(a.size);
    // The file's size counts as one setting: width alone is tested and height is read with it, so
    // readSettingsFile must give both or neither.
    if (file.width && a.sizeOption->count() == 0) o.width = *file.width, o.height = *file.height;
    return o;
}

/// The one line of a failure and the exit status: 128 plus the signal's number once a stop
/// was asked for, whatever failed on the way out.
int failed(const char* what) {
    // With a stop pending, `what` is not printed and reportInterrupted() speaks instead. SIGINT is
    // 2, so Ctrl-C ends with 130.
    if (const int signal = stopSignal()) {
        reportInterrupted();
        return 128 + signal;
    }
    std::fprintf(stderr, "springhost: error: %s\n", what);
    return 1;
}

// Takes one command line from text to exit status: it declares the options, checks the command's
// name, parses, then hands the filled options to runRender, runView, runWedge or runControls,
// whose result is the status. What the parse refuses gives 2; a value refused later, or a failure
// of the run, gives 1, or 128 plus the signal. The options are bound to locals of this function,
// which must therefore live through the parse.
int runCommandLine(int argc, char** argv) {
    CLI::App app{"springhost: loads the model plug-in as a host does, serves it its controls and the "
                 "animation clock, and renders, shows or lists what it draws.", "springhost"};
    app.formatter(std::make_shared<HelpFormatter>());
    // Exactly one command is needed; with none, the parse throws the RequiredError caught below.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("springhost ") + SPRINGHOST_VERSION, "Print the version and exit");
    app.footer("Run 'springhost COMMAND --help' for the options of a command.");

    // The wedge has no ShotArguments of its own: its second parse fills renderArgs.
    ShotArguments renderArgs, viewArgs;
    RenderOptions render;
    // Kept apart from render.outputs, so that the default there survives when no output of any
    // kind is asked for. With --trace alone, this empty list replaces the default.
    std::vector<std::string> outputs;
    auto* renderCommand = app.add_subcommand("render", "Render a shot headless (EGL) to video, pictures and point caches");
    addShotOptions(*renderCommand, renderArgs);
    std::string camera;
    // The value may be one quoted word or up to three separate ones; Join makes one text of them
    // for LookAtCamera::parse. Declared after addShotOptions, the option falls into the "Picture"
    // group that function left set.
    renderCommand->add_option("--camera", camera,
                              "The render camera: where the eye stands, the point it looks at and the vertical "
                              "field of view in degrees; a part left out keeps the default's. The viewer's "
                              "'Copy camera' gives its view in this form (default: the viewer's starting view)")
        ->type_name("\"eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
        ->multi_option_policy(CLI::MultiOptionPolicy::Join);
    renderCommand->add_option("--antialias", render.samples,
                              "Multisampling with SAMPLES samples a pixel (4 on Mesa's software renderer); 0 draws "
                              "without")
        ->type_name("SAMPLES")->check(CLI::Range(0, 64));
    renderCommand->add_flag("--transparent", render.transparent,
                            "PNGs (contact sheet, sequence) keep a transparent background, for compositing; "
                            "videos show it in the background colour");
    renderCommand->option_defaults()->group("Outputs");
    std::string outHelp = "Output, repeatable, by the path's ending:";
    // The help's list comes from outputFormats(), so a format added to that table shows up here
    // without a change.
    for (const OutputFormat& format : outputFormats()) {
        const std::string suffix = format.suffix;
        // Pads the suffix to a column six wide: ".mp4" gets two spaces. A suffix of six characters
        // or more gets one, and testing the size first keeps the unsigned 6 - size from wrapping
        // round.
        outHelp += "\n  " + suffix + std::string(suffix.size() < 6 ? 6 - suffix.size() : 1, ' ') + format.what;
    }
    outHelp += "\nDefault, when neither --out, --trace nor --pc2 is given: out/shot.mp4 and out/shot.png";
    renderCommand->add_option("--out", outputs, outHelp)
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    renderCommand->add_option("--trace", render.trace,
                              "CSV point cache: frame,time,particle,px,py,pz,vx,vy,vz (ball frame), "
                              "then mx,my,mz (model space); 20 rows a frame")
        ->type_name("FILE.csv")->check(named);
    renderCommand->add_option("--pc2", render.pc2, "PC2 point cache of the particles in model space")
        ->type_name("FILE.pc2")->check(named);
    renderCommand->add_option("--start-frame", render.startFrame,
                              "The number of the first frame: it numbers a sequence's files, the PC2 start "
                              "frame and the contact sheet's tiles; glTF keys come N / FPS later")
        ->type_name("N")->check(CLI::Range(std::size_t{0}, std::size_t{10000000}))->capture_default_str();
    renderCommand->add_option("--sequence", render.sequence,
                              "What a path ending in / holds: png, a picture a frame, or obj, the ball's mesh a frame")
        ->type_name("png|obj")->check(CLI::IsMember({"png", "obj"}))->capture_default_str();
    // Held as text for the IsMember check; it becomes render.cachedClock after the parse.
    std::string clockName = "raw";
    renderCommand
        ->add_option("--clock", clockName,
                     "raw: each frame's time goes to the plug-in as given (backward times do not step); "
                     "cached: the viewer's timeline, frame n at n / FPS simulated once and kept, a time "
                     "showing its nearest frame, so a --times list that goes back shows the frames as they were")
        ->type_name("raw|cached")->check(CLI::IsMember({"raw", "cached"}))->capture_default_str();
    // Shared by render and the wedge, whose second parse fills it. IsMember leaves three possible
    // texts, so what is neither draft nor high is normal.
    std::string quality = "normal";
    renderCommand
        ->add_option("--quality", quality,
                     "How hard an MP4's encoder works: draft (fastest, larger files), normal, or high "
                     "(slowest, the finest detail)")
        ->type_name("draft|normal|high")->check(CLI::IsMember({"draft", "normal", "high"}))->capture_default_str();
    renderCommand->footer(
        "Outputs are written under a temporary name and renamed when complete; a failed run leaves none.\n"
        "--trace and --pc2 need the plug-in's extension exports getParticleState and getBallMatrix; "
        ".obj, .glb and --sequence obj also getBallMesh.");

    ViewOptions view;
    auto* viewCommand = app.add_subcommand("view", "Show the shot in a window with its controls, a timeline and an orbit camera");
    // Set before addShotOptions, because capture_default_str copies the text as it stands at that
    // moment into the help.
    viewArgs.size = "1280x720";
    addShotOptions(*viewCommand, viewArgs);
    viewCommand->add_option("--screenshot", view.screenshot,
                            "Play --frames frames in the window, save it to this PNG and quit")
        ->type_name("FILE.png")->check(named);

    std::string controlsPlugin;
    bool controlsJson = false;
    auto* controlsCommand = app.add_subcommand("controls", "List the controls the plug-in registers");
    // Listing controls needs the plug-in alone, so --plugin is declared here and not through
    // addShotOptions, which would bring the shot options too.
    controlsCommand->add_option("--plugin", controlsPlugin, "The plug-in to load (default: libspring.so beside springhost)")
        ->type_name("PATH")->check(named);
    controlsCommand->add_flag("--json", controlsJson, "The table as JSON, for programs");

    WedgeOptions wedge;
    // An option declared on this command is taken by the wedge and does not reach
    // wedge.renderArguments, so --out, --trace and --pc2 here are the wedge's own, although render
    // has options of the same names.
    auto* wedgeCommand = app.add_subcommand(
        "wedge", "Render the shot once for every combination of varied values, the cells side by side");
    wedgeCommand->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    wedgeCommand->add_option("--vary", wedge.varies,
                             "LABEL=V1,V2,... or LABEL=FROM:TO:COUNT (COUNT values, both ends included): the "
                             "values of one control, named as in --set. Repeatable: every combination is a cell")
        ->type_name("LABEL=VALUES")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    wedgeCommand->add_option("--out", wedge.outputs,
                             "The grid, repeatable: .mp4 or .gif (the cells play side by side), .png (a row of "
                             "frames per cell); another kind (.csv, .pc2, ...) is every cell's own, kept under "
                             "--cell-out. Default: out/wedge.mp4 and out/wedge.png")
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    wedgeCommand->add_option("--trace", wedge.trace, "Every cell's CSV point cache, kept under --cell-out")
        ->type_name("FILE.csv");
    wedgeCommand->add_option("--pc2", wedge.pc2, "Every cell's PC2 point cache, kept under --cell-out")
        ->type_name("FILE.pc2");
    wedgeCommand->add_option("--manifest", wedge.manifest,
                             "CSV: a row per cell with its values, outputs, status, exit status and error line")
        ->type_name("FILE.csv");
    wedgeCommand->add_option("--jobs", wedge.jobs,
                             "Cells rendered at once. With one a cell, they stream their frames into the grid "
                             "while they draw; with fewer, they hand them over as PNG sequences (default: every "
                             "cell, up to 64; beyond that, one a core)")
        ->type_name("N")->check(CLI::Range(1u, 4096u));
    wedgeCommand->add_option("--cell-out", wedge.cellOut,
                             "DIR/: keep every cell's outputs in DIR/cell_NNNN/ (its frames, its video, and "
                             "--trace, --pc2 and other outputs when asked), with the plan DIR/wedge.json")
        ->type_name("DIR/");
    wedgeCommand->add_flag("--force", wedge.force, "Render more than 100 cells");
    wedgeCommand->add_flag("--print-commands", wedge.printCommands,
                           "Render nothing: print each cell's self-contained 'springhost render' command, one a "
                           "line, writing into --cell-out DIR/, for GNU parallel or a cluster's array jobs");
    wedgeCommand->add_option("--assemble", wedge.assemble,
                             "DIR: render nothing; tile the cells already rendered in DIR into the grid and the "
                             "manifest")
        ->type_name("DIR");
    // Words the wedge does not declare, such as --fps 24, are collected in remaining() in their
    // order instead of ending the parse with an error. That is how the render options reach the
    // second parse below.
    wedgeCommand->allow_extras();
    wedgeCommand->footer(
        "Every other option is a render option (see 'springhost render --help': --plugin, --fps, --frames, "
        "--seconds, --set, --size (a cell's), --camera, ...) and goes as given to every cell's render.");

    // The first word that is not an option names the command; CLI11 would call an unknown
    // one an unexpected argument.
    std::string commands;
    // With an empty filter get_subcommands returns every declared command; without an argument, as
    // used after the parse, it returns those that were parsed.
    const std::vector<CLI::App*> all = app.get_subcommands({});
    for (const CLI::App* command : all) commands += (commands.empty() ? "" : ", ") + command->get_name();
    for (int k = 1; k < argc; ++k) {
        // Options before the command are passed over, so 'springhost --help' gets through to
        // CLI11. An empty word is not an option and is refused as the command ''.
        if (argv[k][0] == '-') continue;
        if (std::none_of(all.begin(), all.end(), [&](CLI::App* command) { return command->check_name(argv[k]); })) {
            std::fprintf(stderr, "springhost: error: unknown command '%s'; the commands are %s (see --help)\n", argv[k],
                         commands.c_str());
            return 2;
        }
        // What follows the command belongs to it: in 'render --out a.mp4', a.mp4 is not looked up
        // as a command.
        break;
    }

    try {
        // The order of the handlers matters: the calls for help and version and RequiredError
        // derive from ParseError, so the general handler has to come last, or asking for help
        // would be reported as an error with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // For help and version alike, exit() prints the text and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::RequiredError& e) {
        // RequiredError is not limited to a missing command, so the empty list of parsed commands
        // is what tells that case apart.
        if (app.get_subcommands().empty()) {
            std::fprintf(stderr, "springhost: error: no command given; the commands are %s (see --help)\n",
                         commands.c_str());
            return 2;
        }
        std::fprintf(stderr, "springhost: error: %s (see --help)\n", e.what());
        return 2;
    } catch (const CLI::ParseError& e) {
        // CLI11's own report can run to several lines; the host's failures are one line each.
        std::fprintf(stderr, "springhost: error: %s (see --help)\n", e.what());
        return 2;
    }

    // From here on an exception becomes one line and a status through failed(). bad_alloc has to
    // be caught ahead of std::exception, its base, to get its own text.
    try {
        if (*renderCommand) {
            // Assigns just the ShotOptions part of `render`: the fields the parse wrote straight
            // into it, such as samples, trace and pc2, stay as they are.
            static_cast<ShotOptions&>(render) = shotOptions(renderArgs);
            // The default picture only when nothing else is asked for: a bake of point caches
            // alone draws no picture.
            if (!outputs.empty() || !render.trace.empty() || !render.pc2.empty()) render.outputs = outputs;
            render.cachedClock = clockName == "cached";
            if (!camera.empty()) render.camera = LookAtCamera::parse(camera, render.camera);
            render.quality = quality == "draft"  ? VideoQuality::draft
                             : quality == "high" ? VideoQuality::high
                                                 : VideoQuality::normal;
            return runRender(render);
        }
        if (*viewCommand) {
            static_cast<ShotOptions&>(view) = shotOptions(viewArgs);
            const std::string& shot = view.screenshot;
            // The length test comes first because size() - 4 would wrap round for a shorter path
            // and make compare throw std::out_of_range. Case counts in the ending: a.PNG is
            // refused.
            if (!shot.empty() && (shot.size() < 4 || shot.compare(shot.size() - 4, 4, ".png") != 0))
                throw HostError("--screenshot '" + shot + "': expected a path ending in .png");
            return runView(view);
        }
        if (*wedgeCommand) {
            // The options the wedge does not know are the cells' render options: checked here
            // as a render checks them, and passed on as given.
            wedge.renderArguments = wedgeCommand->remaining();
            // The extras were copied out first, because the second parse clears what the first one
            // left in the app.
            std::vector<std::string> asRender = {"render"};
            asRender.insert(asRender.end(), wedge.renderArguments.begin(), wedge.renderArguments.end());
            // CLI11 takes the words of a vector from its back, so they go in reversed: render,
            // --fps, 24 becomes 24, --fps, render.
            std::reverse(asRender.begin(), asRender.end());
            try {
                // Runs the same App again, this time as a render command: it fills renderArgs,
                // camera, quality and render, and refuses what render's declarations refuse. The
                // wedge's own fields keep their values, since CLI11 writes a bound variable only
                // when its option was given. The ParseError is rethrown as HostError, so these
                // mistakes end with status 1, not 2.
                app.parse(asRender);
            } catch (const CLI::ParseError& e) {
                throw HostError(std::string("wedge: ") + e.what());
            }
            static_cast<ShotOptions&>(wedge) = shotOptions(renderArgs);
            wedge.quality = qualityNamed(quality);
            // Called for its refusal of a bad text; the result is dropped, as the cells get
            // --camera among renderArguments.
            if (!camera.empty()) LookAtCamera::parse(camera, render.camera);
            if (render.sequence != "png")
                throw HostError("wedge: --sequence " + render.sequence + ": a cell's frames are the pictures its grid "
                                "tiles is made of; keep each cell's meshes as .glb");
            return runWedge(wedge);
        }
        // Only the controls command is left here: one command is required, and the branches for
        // the others have returned.
        return runControls(controlsPlugin.empty() ? defaultPluginPath() : controlsPlugin, controlsJson);
    } catch (const HostError& e) {
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    } catch (const std::exception& e) {  // the few others (no EGL)
        return failed(e.what());
    } catch (...) {
        return failed("unexpected exception");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The handlers and the crash guard go in before runCommandLine, since that call is what loads
    // and runs the plug-in.
    installInterruptHandlers();
    installCrashGuard();
    const int status = runCommandLine(argc, argv);
    exitingWith(status);
    allowExit();
    return status;
}
