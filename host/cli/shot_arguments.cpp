#include "host/cli/shot_arguments.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/option_parsing.h"
#include "host/cli/settings_file.h"
#include "host/outputs/output_formats.h"
#include "host/review/notes.h"

namespace spring::host {

CLI::Validator nonEmpty(const std::string& expected) {
    return CLI::Validator(
        [expected](std::string& value) { return value.empty() ? "expected " + expected + ", not ''" : std::string(); },
        "");
}

namespace {
const CLI::Validator named = nonEmpty("a name");
}  // namespace

void ShotArguments::declare(CLI::App& command, const std::string& size) {
    size_ = size;
    // A repeated option takes its last value, as in most tools.
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("Plug-in");
    command.add_option("--plugin", plugin_, "The plug-in to load (default: libspring.so beside springhost)")
        ->type_name("PATH")->check(named);
    command.option_defaults()->group("Shot");
    fpsOption_ = command.add_option("--fps", fps_,
                                    "Frames per second, or a ratio such as 24000/1001: frame n is shown at host time n / FPS")
        ->type_name("FPS")->capture_default_str();
    auto* frames = command.add_option("--frames", frames_, "Number of frames, from host time 0 (1 to 10000000)")
        ->type_name("N")->capture_default_str();
    auto* seconds = command.add_option("--seconds", seconds_, "Length of the shot: round(S x FPS) frames")
        ->type_name("S")->check(nonEmpty("a length"));
    auto* times = command.add_option("--times", times_,
                                     "Host time of every frame, comma-separated (repeated or backward "
                                     "times are shown as given)")
                      ->type_name("T0,T1,...")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    frames->excludes(seconds)->excludes(times);
    seconds->excludes(times);
    lengthOptions_[0] = frames;
    lengthOptions_[1] = seconds;
    lengthOptions_[2] = times;
    command.add_option("--set", settings_,
                       "Set a control by its label as registered (or by index); "
                       "with @TIME from the frames at or after host time TIME. Repeatable")
        ->type_name("LABEL=VALUE[@TIME]")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--settings", settingsFile_,
                       "A settings file (JSON: fps, frames, size and controls by label, as the viewer "
                       "saves it); the options given here, --set among them, apply on top")
        ->type_name("FILE.json")->check(named);
    command.add_option("--cache-budget", cacheBudget_,
                       "Bytes the frame cache (view, render --clock cached) may hold, e.g. 64M (K, M, G: "
                       "binary multiples); default 256M")
        ->type_name("BYTES")->check(nonEmpty("bytes"));
    command.option_defaults()->group("Picture");
    sizeOption_ = command.add_option("--size", size_, "Picture size WIDTHxHEIGHT, or 720p, 1080p or 4k")
        ->type_name("SIZE")->capture_default_str();
}

ShotOptions ShotArguments::options() const {
    ShotOptions o;
    o.plugin = plugin_.empty() ? defaultPluginPath() : plugin_;
    ShotSettings file;
    if (!settingsFile_.empty()) file = readSettingsFile(settingsFile_);
    o.settingsFile = settingsFile_;
    if (!cacheBudget_.empty()) {
        const auto budget = parseBytes(cacheBudget_);
        if (!budget) throw UsageError("--cache-budget '" + cacheBudget_ + "': expected bytes, e.g. 4096, 64K, 256M or 1G");
        o.cacheBudget = *budget;
    }
    // What the command line gives replaces the file's.
    const FrameRate rate = file.rate && fpsOption_->count() == 0 ? *file.rate : parseFrameRate(fps_);
    o.rate = rate;
    const bool lengthGiven = lengthOptions_[0]->count() + lengthOptions_[1]->count() + lengthOptions_[2]->count() > 0;
    const std::string tooSlow = "--fps '" + fps_ + "': so few frames a second that the frames' times would not be finite";
    if (!std::isfinite(1.0 / rate.fps)) throw UsageError(tooSlow);
    if (!times_.empty()) {
        o.clock = FrameClock::explicitTimes(parseTimes(times_), rate.fps);
        o.timesGiven = true;
    } else if (!seconds_.empty()) {
        const auto seconds = parseNumber(seconds_);
        const double frames = seconds ? std::round(*seconds * rate.fps) : 0.0;
        if (!seconds || frames < 1)
            throw UsageError("--seconds '" + seconds_ + "': expected a positive length of at least one frame");
        if (frames > static_cast<double>(maxFrames))
            throw UsageError("--seconds '" + seconds_ + "': at most " + std::to_string(maxFrames) + " frames");
        o.clock = rate.clock(static_cast<std::size_t>(frames));
    } else {
        o.clock = rate.clock(file.frames && !lengthGiven ? *file.frames : parseFrameCount(frames_));
    }
    if (!std::isfinite(o.clock.times.back())) throw UsageError(tooSlow);
    // The file's settings come first, as if typed before the --set options.
    o.settings = file.controls;
    for (const std::string& text : settings_) o.settings.push_back(parseSetting(text));
    resolveKeyFrames(o.settings, rate);
    std::tie(o.width, o.height) = parseSize(size_);
    if (file.width && sizeOption_->count() == 0) o.width = *file.width, o.height = *file.height;
    o.fileCamera = file.camera;
    return o;
}

void RenderArguments::declare(CLI::App& command) {
    shot_.declare(command);
    command.add_option("--camera", camera_,
                       "The render camera: where the eye stands, the point it looks at and the vertical "
                       "field of view in degrees; a part left out keeps the default's. The viewer's "
                       "'Copy camera' gives its view in this form (default: the viewer's starting view). "
                       "'fit' first: turned so, placed to keep the ball's whole path and the wall it meets "
                       "in frame; 'follow' first: moved with the ball")
        ->type_name("\"[fit|follow] eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
        ->multi_option_policy(CLI::MultiOptionPolicy::Join);
    command.add_option("--antialias", render_.samples,
                       "Multisampling with SAMPLES samples a pixel (4 on Mesa's software renderer); 0 draws "
                       "without")
        ->type_name("SAMPLES")->check(CLI::Range(0, 64));
    command.add_flag("--transparent", render_.transparent,
                     "PNGs (contact sheet, sequence) keep a transparent background, for compositing; "
                     "videos show it in the background colour");
    command.option_defaults()->group("Look");
    command
        .add_option("--look", look_,
                    "plain: the plug-in's own drawing, as a host shows it; jelly: the ball drawn by the host "
                    "from its particles, smooth and soft, with a contact shadow on the floor and the wall")
        ->type_name("plain|jelly")->check(CLI::IsMember({"plain", "jelly"}))->capture_default_str();
    command
        .add_option("--layer", layer_,
                    "What a frame shows: all; scenery (no ball); ball, or ball+shadow with its contact "
                    "shadow, the scenery hiding what lies behind it unseen (with --transparent: a pass to "
                    "composite over the scenery)")
        ->type_name("all|scenery|ball|ball+shadow")->check(CLI::IsMember({"all", "scenery", "ball", "ball+shadow"}))
        ->capture_default_str();
    command.add_flag("--burn-in", render_.look.burnIn,
                     "Frame number, host time, frame rate and the controls set or off their defaults, in the "
                     "bottom left corner of every frame");
    command.add_option("--notes", notes_,
                       "Notes pinned to frames, as a review page exports them ([{\"frame\": 80, \"time\": 1.333, "
                       "\"text\": \"...\"}]): with --burn-in each in the top left corner from its frame for a "
                       "second; a review page (.html) keeps them")
        ->type_name("FILE.json")->check(named);
    command.option_defaults()->group("Outputs");
    std::string outHelp = "Output, repeatable, by the path's ending:";
    for (const OutputFormat& format : outputFormats()) {
        const std::string suffix = format.suffix;
        outHelp += "\n  " + suffix + std::string(suffix.size() < 6 ? 6 - suffix.size() : 1, ' ') + format.what;
    }
    outHelp += "\nDefault, when neither --out, --trace nor --pc2 is given: out/shot.mp4 and out/shot.png";
    command.add_option("--out", outputs_, outHelp)
        ->type_name("PATH")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--sheet", sheet_,
                       "A contact sheet's tiles: at most COLS x ROWS evenly spaced frames (default 4x3); a "
                       "frame 480 pixels wide or more scaled down by a whole factor to no less than 480")
        ->type_name("COLSxROWS")->check(nonEmpty("COLSxROWS"));
    command.add_option("--trace", render_.trace,
                       "CSV point cache: frame,time,particle,px,py,pz,vx,vy,vz (ball frame), "
                       "then mx,my,mz (model space); 20 rows a frame")
        ->type_name("FILE.csv")->check(named);
    command.add_option("--pc2", render_.pc2, "PC2 point cache of the particles in model space")
        ->type_name("FILE.pc2")->check(named);
    command.add_option("--start-frame", render_.startFrame,
                       "The number of the first frame: it numbers a sequence's files, the PC2 start "
                       "frame and the contact sheet's tiles; glTF keys come N / FPS later")
        ->type_name("N")->check(CLI::Range(std::size_t{0}, std::size_t{10000000}))->capture_default_str();
    command.add_option("--sequence", render_.sequence,
                       "What a path ending in / holds: png, a picture a frame, or obj, the ball's mesh a frame")
        ->type_name("png|obj")->check(CLI::IsMember({"png", "obj"}))->capture_default_str();
    command
        .add_option("--clock", clock_,
                    "raw: each frame's time goes to the plug-in as given (backward times do not step); "
                    "cached: the viewer's timeline, frame n at n / FPS simulated once and kept, a time "
                    "showing its nearest frame, so a --times list that goes back shows the frames as they were")
        ->type_name("raw|cached")->check(CLI::IsMember({"raw", "cached"}))->capture_default_str();
    command
        .add_option("--quality", quality_,
                    "How hard an MP4's encoder works: draft (fastest, larger files), normal, or high "
                    "(slowest, the finest detail)")
        ->type_name("draft|normal|high")->check(CLI::IsMember(qualityNames()))->capture_default_str();
    command.option_defaults()->group("Reading the motion");
    command.add_option("--onion", render_.onion.ghosts, "Draw N ghosts of the ball each side of every frame")
        ->type_name("N")->check(CLI::Range(0, 50));
    command.add_option("--onion-every", render_.onion.every, "Frames between two ghosts")
        ->type_name("K")->check(CLI::Range(1, 1000))->capture_default_str();
    command.add_flag("--trail", render_.onion.trail, "Draw the centre's path over the shot into every frame");
    command.footer(
        "Outputs are written under a temporary name and renamed when complete; a failed run leaves none.\n"
        "--trace and --pc2 need the plug-in's extension exports getParticleState and getBallMatrix; "
        ".obj, .glb and --sequence obj also getBallMesh.");
}

RenderOptions RenderArguments::options() const {
    RenderOptions o = render_;
    static_cast<ShotOptions&>(o) = shot_.options();
    // The default picture only when nothing else is asked for: a bake of point caches alone
    // draws no picture.
    if (!outputs_.empty() || !o.trace.empty() || !o.pc2.empty()) o.outputs = outputs_;
    o.cachedClock = clock_ == "cached";
    // The file's camera gives way to --camera's, whose parts left out keep the default's.
    if (!camera_.empty())
        std::tie(o.look.camera, o.camera) = parseCameraMove(camera_, o.camera);
    else if (o.fileCamera)
        o.camera = *o.fileCamera;
    o.look.look = look_ == "jelly" ? Look::jelly : Look::plain;
    o.look.layer = layer_ == "scenery" ? Layer::scenery
                   : layer_ == "ball"  ? Layer::ball
                   : layer_ == "ball+shadow" ? Layer::ballAndShadow
                                        : Layer::all;
    if (!sheet_.empty()) std::tie(o.sheetColumns, o.sheetRows) = parseSheet(sheet_);
    o.quality = parseQuality(quality_);
    if (!notes_.empty()) {
        o.look.notes = readNotes(notes_);
        o.look.noteFrames = std::max(1L, std::lround(o.clock.fps));
    }
    return o;
}

}  // namespace spring::host
