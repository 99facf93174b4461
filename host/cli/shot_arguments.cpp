/*
 * Declares a render's options on a CLI11 command and gives back what was typed. The options write
 * straight into the input_ of the object that declared them, and some of their pointers are kept
 * to ask later whether they were typed. So the order is declare, parse, input(), with both the
 * object and the command alive and in place until the last. RenderArguments holds a ShotArguments
 * for the shot's part and joins the two in its input(); renderInputOf runs the whole sequence over
 * a list of words.
 */
#include "host/cli/shot_arguments.h"

#include <cmath>
#include <tuple>

#include "host/cli/command_line.h"
#include "host/cli/directing_arguments.h"
#include "host/cli/option_values.h"
#include "host/cli/render_input.h"
#include "host/outputs/output_formats.h"

namespace spring::host {

// CLI11 takes an empty answer from a validator as consent and other text as the error:
// nonEmpty("bytes") answers '' with "expected bytes, not ''". It matters because an empty field
// means "not given" further on, so that --trace '' would otherwise be passed over in silence.
// `expected` is captured by value, as the validator outlives this call; the empty second argument
// keeps it out of the help.
CLI::Validator nonEmpty(const std::string& expected) {
    return CLI::Validator(
        [expected](std::string& value) { return value.empty() ? "expected " + expected + ", not ''" : std::string(); },
        "");
}

namespace {

const CLI::Validator named = nonEmpty("a name");

/// A format's line in --out's help: what it holds, and the option that also writes it.
std::string helpLine(const OutputFormat& format) {
    // Formats are told apart by their name. One without a case here is shown by its description
    // alone, so a new format appears in the help without a change to this function.
    const std::string name = format.name, what = format.what;
    if (name == "trace") return what + " (as --trace)";
    if (name == "pc2") return what + " (as --pc2)";
    if (name == "events") return what + " (as --events)";
    if (name == "sheet") return what + " (--sheet-frames)";
    if (name == "obj sequence") return "with --sequence obj: " + what;
    return what;
}

}  // namespace

// option_defaults() applies to the options added after it, so the order of the calls here settles
// each option's group as well as its place in the help. The rule that the last value wins also
// reaches what RenderArguments adds to the same command later; an option that collects its values
// has to say so itself.
void ShotArguments::declare(CLI::App& command, const std::string& size) {
    // Set before --size is declared, because capture_default_str copies the field's value into the
    // help at that moment.
    input_.size = size;
    // A repeated option takes its last value, as in most tools.
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("Plug-in");
    command.add_option("--plugin", input_.plugin, "The plug-in to load (default: libspring.so beside springhost)")
        ->type_name("PATH")->check(named);
    command.option_defaults()->group("Shot");
    // The pointer is kept for input(), which asks it whether the rate was typed.
    fpsOption_ = command.add_option("--fps", input_.fps,
                                    "Frames per second, or a ratio such as 24000/1001: frame n is shown at host time n / FPS")
        ->type_name("FPS")->capture_default_str();
    auto* frames = command.add_option("--frames", input_.frames, "Number of frames, from host time 0 (1 to 10000000)")
        ->type_name("N")->capture_default_str();
    auto* seconds = command.add_option("--seconds", input_.seconds, "Length of the shot: round(S x FPS) frames")
        ->type_name("S")->check(nonEmpty("a length"));
    // TakeAll makes a repeated --times add to the list, against the default set above. Without
    // allow_extra_args(false) an option bound to a list would also swallow the words that follow
    // its value.
    auto* times = command.add_option("--times", input_.times,
                                     "Host time of every frame, comma-separated (repeated or backward "
                                     "times are shown as given)")
                      ->type_name("T0,T1,...")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    // An exclusion in CLI11 holds both ways, so these three calls cover each pair of the three.
    frames->excludes(seconds)->excludes(times);
    seconds->excludes(times);
    // Kept together, as input() only needs to know whether one of them was typed.
    lengthOptions_[0] = frames;
    lengthOptions_[1] = seconds;
    lengthOptions_[2] = times;
    // One word for each --set, hence the quotes around a label with a space. The help shows
    // option_text in place of the type name.
    command.add_option("--set", input_.settings,
                       "Set a control by its label as registered (or by index), for the whole shot; or key it: "
                       "KEY a host time in seconds (@2.5) or a frame at the shot's rate (@f150), the value "
                       "going on to the next key as INTERPOLATION says: step (the default, held until the "
                       "next key), linear or smooth. A label with a space goes in quotes: "
                       "--set \"wall x=3@f0:linear\" --set \"wall x=8@f120\". Repeatable")
        ->type_name("LABEL=VALUE")->option_text("LABEL=VALUE[@KEY[:INTERPOLATION]]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--settings", input_.settingsFile,
                       "A settings file (JSON: fps, frames, size and controls by label, as the viewer "
                       "saves it); the options given here, --set among them, apply on top")
        ->type_name("FILE.json")->check(named);
    // The parse refuses only an empty text; the form of the number is not looked at here.
    command.add_option("--cache-budget", input_.cacheBudget,
                       "Bytes the frame cache (view, render --clock cached) may hold, e.g. 64M (K, M, G: "
                       "binary multiples); default 256M")
        ->type_name("BYTES")->check(nonEmpty("bytes"));
    // Called while the group is still "Shot", so that its options join that group unless it sets
    // another. The group is set again right after.
    declareDirecting(command, input_);
    command.option_defaults()->group("Picture");
    sizeOption_ = command.add_option("--size", input_.size, "Picture size WIDTHxHEIGHT, or 720p, 1080p or 4k")
        ->type_name("SIZE")->capture_default_str();
}

// Works on a copy, so it can be called more than once. The flags tell a value that was typed from
// a default left alone, even when both are the same: a typed --fps has to win over the settings
// file's, an untouched default must not. Call it after the parse and while the command lives,
// since the command owns the options counted here.
ShotInput ShotArguments::input() const {
    ShotInput in = input_;
    in.fpsGiven = fpsOption_->count() > 0;
    // A sum over zero is enough: --times given twice counts 2.
    in.lengthGiven = lengthOptions_[0]->count() + lengthOptions_[1]->count() + lengthOptions_[2]->count() > 0;
    in.sizeGiven = sizeOption_->count() > 0;
    return in;
}

// The shot's options come first and leave the group at "Picture", which --camera, --antialias and
// --transparent then join. The three calls at the end each set their own group, in the order the
// help shows them.
void RenderArguments::declare(CLI::App& command) {
    shot_.declare(command);
    // Its parts may be typed as separate words or as one quoted text. Join makes one text of them,
    // with CLI11's line break between: eye=0,2,9 fov=40 arrives as two lines, so the camera's
    // parser has to take a line break as it takes a space. A second --camera adds to the text and
    // does not replace it.
    command.add_option("--camera", input_.camera,
                       "The render camera: where the eye stands, the point it looks at and the vertical "
                       "field of view in degrees; a part left out keeps the default's. The viewer's "
                       "'Copy camera' gives its view in this form (default: the viewer's starting view). "
                       "'fit' first: turned so, placed to keep the ball's whole path and the wall it meets "
                       "in frame; 'follow' first: moved with the ball")
        ->type_name("\"[fit|follow] eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
        ->multi_option_policy(CLI::MultiOptionPolicy::Join);
    // The parse only asks for a whole number; cellRenderDef holds it to 0 to 64.
    command.add_option("--antialias", input_.samples,
                       "Multisampling with SAMPLES samples a pixel (4 on Mesa's software renderer); 0 draws "
                       "without")
        ->type_name("SAMPLES");
    command.add_flag("--transparent", input_.transparent,
                     "PNGs (contact sheet, sequence) keep a transparent background, for compositing; "
                     "videos show it in the background colour");
    declareLook(command);
    declareOutputs(command);
    declareMotion(command);
    command.footer(
        "Outputs are written under a temporary name and renamed when complete; a failed run leaves none.\n"
        "--trace and --pc2 need the plug-in's extension exports getParticleState and getBallMatrix; "
        ".obj, .glb, .usda and --sequence obj also getBallMesh.");
}


void RenderArguments::declareLook(CLI::App& command) {
    command.option_defaults()->group("Look");
    // The pointer goes into shown_ because a settings file may give the look too, and
    // ShownOptions::given has to know whether it was typed.
    shown_.look = command
        .add_option("--look", input_.shown.look,
                    "plain: the plug-in's own drawing, as a host shows it; jelly: the ball drawn by the host "
                    "from its particles, smooth and soft, with a contact shadow on the floor and the wall")
        ->type_name("plain|jelly")->capture_default_str();
    // The type name is only text for the help. The names accepted are listed in layerOption, so a
    // new layer has to be added in both places.
    command
        .add_option("--layer", input_.layer,
                    "What a frame shows: all; scenery (no ball; the colliders with it); ball, or ball+shadow with "
                    "its contact shadow, or goal (the goal alone), the scenery hiding what lies behind it "
                    "unseen (with --transparent: a pass to composite over the scenery)")
        ->type_name("all|scenery|ball|ball+shadow|goal")->capture_default_str();
    command.add_flag("--burn-in", input_.burnIn,
                     "Frame number, host time, frame rate and the controls set or off their defaults, in the "
                     "bottom left corner of every frame");
    command.add_option("--notes", input_.notes,
                       "Notes pinned to frames, as a review page exports them ([{\"frame\": 80, \"time\": 1.333, "
                       "\"text\": \"...\"}]): with --burn-in each in the top left corner from its frame for a "
                       "second; a review page (.html) keeps them")
        ->type_name("FILE.json")->check(nonEmpty("a name"));
}

void RenderArguments::declareOutputs(CLI::App& command) {
    command.option_defaults()->group("Outputs");
    // The list comes from the table of formats, so that the help and the endings accepted cannot
    // drift apart.
    std::string outHelp = "Output, repeatable, by the path's ending:";
    for (const OutputFormat& format : outputFormats()) {
        const std::string suffix = format.suffix;
        // Pads the ending to 6 columns, or by one space if it is that long already: .mp4 gets two
        // spaces, .usda one. With the two spaces in front the text starts at column 8, and
        // wrapText reads such an indented line as a list entry and lines its continuations up
        // there.
        outHelp += "\n  " + suffix + std::string(suffix.size() < 6 ? 6 - suffix.size() : 1, ' ') + helpLine(format);
    }
    outHelp += "\nDefault, when none of --out, --trace, --pc2 and --events is given: out/shot.mp4 and out/shot.png";
    // Collects each --out in the order typed, one path apiece.
    command.add_option("--out", input_.outputs, outHelp)
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    // An empty text is refused here because cellRenderDef would take it as no --sheet at all.
    command.add_option("--sheet", input_.sheet,
                       "A contact sheet's tiles: at most COLS x ROWS frames (default 4x3), each with its number "
                       "and time in a strip under it; a frame 480 pixels wide or more scaled down by a whole factor "
                       "to no less than 480")
        ->type_name("COLSxROWS")->check(nonEmpty("COLSxROWS"));
    command.add_option("--sheet-frames", input_.sheetFrames,
                       "Which frames a contact sheet shows: even, evenly spaced; events, the first wall contact, "
                       "the deepest squash, the rebound and the landing among them (the rest evenly between); "
                       "or frames of the shot from 0, comma-separated, a tile each")
        ->type_name("even|events|N,N,...")->capture_default_str();
    command.add_option("--trace", input_.trace,
                       "CSV point cache: frame,time,particle,px,py,pz,vx,vy,vz (ball frame), "
                       "then mx,my,mz (model space); 20 rows a frame")
        ->type_name("FILE.csv")->check(named);
    command.add_option("--pc2", input_.pc2, "PC2 point cache of the particles in model space")
        ->type_name("FILE.pc2")->check(named);
    command.add_option("--events", input_.events,
                       "JSON: what the shot did, each at its frame and time with the particles involved: wall "
                       "and floor contact beginning and ending, squash beginning and deepest, rebound, landing, "
                       "settled; and the wall and the floor as drawn")
        ->type_name("FILE.json")->check(named);
    // Bound to a signed number, so that a negative one gets through the parse and is refused by
    // cellRenderDef with the range it should lie in.
    command.add_option("--start-frame", input_.startFrame,
                       "The number of the first frame: it numbers a sequence's files, the PC2 start "
                       "frame and the contact sheet's tiles; glTF keys come N / FPS later")
        ->type_name("N")->capture_default_str();
    // No default is shown: left out, the range may still come from the settings file.
    command.add_option("--range", input_.range,
                       "Write only frames FIRST to LAST of the shot, numbered as the shot's (from --start-frame); "
                       "the frames before are simulated unseen")
        ->type_name("FIRST-LAST")->check(nonEmpty("FIRST-LAST"));
    command.add_option("--sequence", input_.sequence,
                       "What a path ending in / holds: png, a picture a frame, or obj, the ball's mesh a frame")
        ->type_name("png|obj")->capture_default_str();
    command
        .add_option("--clock", input_.clock,
                    "raw: each frame's time goes to the plug-in as given (backward times do not step); "
                    "cached: the viewer's timeline, frame n at n / FPS simulated once and kept, a time "
                    "showing its nearest frame, so a --times list that goes back shows the frames as they were")
        ->type_name("raw|cached")->capture_default_str();
    command
        .add_option("--quality", input_.quality,
                    "How hard an MP4's encoder works: draft (fastest, larger files), normal, or high "
                    "(slowest, the finest detail)")
        ->type_name("draft|normal|high")->capture_default_str();
}

void RenderArguments::declareMotion(CLI::App& command) {
    command.option_defaults()->group("Reading the motion");
    // These three write into the same input_.shown as --look, and their pointers join it in
    // shown_. The limits on the numbers are checked in cellRenderDef.
    shown_.onion = command.add_option("--onion", input_.shown.onion, "Draw N ghosts of the ball each side of every frame")
        ->type_name("N");
    shown_.onionEvery = command.add_option("--onion-every", input_.shown.onionEvery, "Frames between two ghosts")
        ->type_name("K")->capture_default_str();
    shown_.trail = command.add_flag("--trail", input_.shown.trail, "Draw the centre's path over the shot into every frame");
}

// Not part of declare: a command that takes the option has to call this as well, and
// renderInputOf, which does not, refuses --frame-ring as unknown. In CLI11 the empty group keeps
// an option out of the help.
void RenderArguments::declareHandOver(CLI::App& command) {
    command.add_option("--frame-ring", input_.frameRing,
                       "Internal, for a wedge's cells: the frames of --out - go into shared memory instead "
                       "(docs/commands.md)")
        ->type_name("RING")->group("");
}

// Reads `words` as the arguments of a render, without the command's name. The command and its
// options live only for this call, so the result is taken before it returns.
RenderInput renderInputOf(const std::vector<std::string>& words, const std::vector<std::string>& also) {
    CLI::App command{"", "render"};
    RenderArguments render;
    render.declare(command);
    try {
        // CLI11 takes a list of arguments from its back, so they go in reversed: --fps 24 is
        // handed over as 24, --fps. The error line below gets the words as typed.
        std::vector<std::string> arguments(words.rbegin(), words.rend());
        command.parse(arguments);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports a request for help as a ParseError, so --help among the words ends
        // here too.
        throw UsageError(parseErrorLine(command, e, also, words));
    }
    return render.input();
}

// The shot's options wrote into shot_ and not into input_.shot, so that part is replaced whole.
// The look, the ghosts and the trail are already in place and only gain their flags.
RenderInput RenderArguments::input() const {
    RenderInput in = input_;
    in.shot = shot_.input();
    in.shown = shown_.given(in.shown);
    return in;
}

// Needs both declareLook and declareMotion to have run, as each sets some of these pointers. An
// option typed with its default value still counts as given, which is what lets it win over a
// settings file.
ShownInput ShownOptions::given(ShownInput typed) const {
    typed.lookGiven = look->count() > 0;
    typed.onionGiven = onion->count() > 0;
    typed.onionEveryGiven = onionEvery->count() > 0;
    typed.trailGiven = trail->count() > 0;
    return typed;
}

}  // namespace spring::host
