// springhost: a host for the model plug-in. It loads the plug-in by path, serves it the
// controls and the animation clock, and renders, shows or lists what it provides.

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <tuple>

#include "host/commands/commands.h"
#include "host/host_error.h"
#include "host/interrupt.h"
#include "host/number_format.h"
#include "host/option_parsing.h"
#include "host/outputs/output_formats.h"
#include "host/plugin_guard.h"
#include "host/plugin_loader.h"

using namespace spring::host;

namespace {

/// The shot options as text, turned into ShotOptions once parsed.
struct ShotArguments {
    std::string plugin;
    std::string fps = "60";
    std::string frames = "300";
    std::string seconds;
    std::vector<std::string> times;
    std::vector<std::string> settings;
    std::string size = "960x540";
};

/// An empty value is refused, not taken for "not given".
CLI::Validator nonEmpty(const std::string& expected) {
    return CLI::Validator(
        [expected](std::string& value) { return value.empty() ? "expected " + expected + ", not ''" : std::string(); },
        "");
}
const CLI::Validator named = nonEmpty("a name");

void addShotOptions(CLI::App& command, ShotArguments& a) {
    // A repeated option takes its last value, as in most tools.
    command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command.add_option("--plugin", a.plugin, "The plug-in to load (default: libspring.so beside springhost)")
        ->check(named);
    command.add_option("--fps", a.fps,
                       "Frames per second, or a ratio such as 24000/1001: frame n is shown at host time n / FPS")
        ->capture_default_str();
    auto* frames = command.add_option("--frames", a.frames, "Number of frames, from host time 0 (1 to 10000000)")
        ->capture_default_str();
    auto* seconds = command.add_option("--seconds", a.seconds, "Length of the shot: round(S x FPS) frames")
        ->check(nonEmpty("a length"));
    auto* times = command.add_option("--times", a.times,
                                     "Host time of every frame, comma-separated (repeated or backward "
                                     "times are shown as given)")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    frames->excludes(seconds)->excludes(times);
    seconds->excludes(times);
    command.add_option("--set", a.settings,
                       "LABEL=VALUE[@TIME]: set a control by its label as registered (or by index); "
                       "with @TIME from the frames at or after host time TIME. Repeatable")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    command.add_option("--size", a.size, "Picture size WIDTHxHEIGHT")->capture_default_str();
}

ShotOptions shotOptions(const ShotArguments& a) {
    ShotOptions o;
    o.plugin = a.plugin.empty() ? defaultPluginPath() : a.plugin;
    const FrameRate rate = parseFrameRate(a.fps);
    const std::string tooSlow = "--fps '" + a.fps + "': so few frames a second that the frames' times would not be finite";
    if (!std::isfinite(1.0 / rate.fps)) throw HostError(tooSlow);
    if (!a.times.empty()) {
        o.clock = FrameClock::explicitTimes(parseTimes(a.times), rate.fps);
    } else if (!a.seconds.empty()) {
        const auto seconds = parseNumber(a.seconds);
        const double frames = seconds ? std::round(*seconds * rate.fps) : 0.0;
        if (!seconds || frames < 1)
            throw HostError("--seconds '" + a.seconds + "': expected a positive length of at least one frame");
        if (frames > static_cast<double>(maxFrames))
            throw HostError("--seconds '" + a.seconds + "': at most " + std::to_string(maxFrames) + " frames");
        o.clock = rate.clock(static_cast<std::size_t>(frames));
    } else {
        o.clock = rate.clock(parseFrameCount(a.frames));
    }
    if (!std::isfinite(o.clock.times.back())) throw HostError(tooSlow);
    for (const std::string& text : a.settings) o.settings.push_back(parseSetting(text));
    std::tie(o.width, o.height) = parseSize(a.size);
    return o;
}

/// The one line of a failure and the exit status: 128 plus the signal's number once a stop
/// was asked for, whatever failed on the way out.
int failed(const char* what) {
    if (const int signal = stopSignal()) {
        reportInterrupted();
        return 128 + signal;
    }
    std::fprintf(stderr, "springhost: error: %s\n", what);
    return 1;
}

int runCommandLine(int argc, char** argv) {
    CLI::App app{"springhost: loads the model plug-in as a host does, serves it its controls and the "
                 "animation clock, and renders, shows or lists what it draws."};
    app.require_subcommand(1);
    app.footer("Run 'springhost COMMAND --help' for the options of a command.");

    ShotArguments renderArgs, viewArgs;
    RenderOptions render;
    std::vector<std::string> outputs;
    auto* renderCommand = app.add_subcommand("render", "Render a shot headless (EGL) to video, pictures and point caches");
    addShotOptions(*renderCommand, renderArgs);
    std::string outHelp = "Output, repeatable, by the path's ending:";
    for (const OutputFormat& format : outputFormats())
        outHelp += std::string("\n  ") + format.suffix + "  " + format.what;
    outHelp += "\nDefault, when neither --out, --trace nor --pc2 is given: out/shot.mp4 and out/shot.png";
    renderCommand->add_option("--out", outputs, outHelp)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->allow_extra_args(false);
    renderCommand->add_option("--trace", render.trace,
                              "CSV point cache: frame,time,particle,px,py,pz,vx,vy,vz (ball frame), "
                              "then mx,my,mz (model space); 20 rows a frame")
        ->check(named);
    renderCommand->add_option("--pc2", render.pc2, "PC2 point cache of the particles in model space")->check(named);
    std::string quality = "normal";
    renderCommand
        ->add_option("--quality", quality,
                     "How hard an MP4's encoder works: draft (fastest, larger files), normal, or high "
                     "(slowest, the finest detail)")
        ->check(CLI::IsMember({"draft", "normal", "high"}))
        ->capture_default_str();
    renderCommand->footer(
        "Outputs are written under a temporary name and renamed when complete; a failed run leaves none.\n"
        "--trace and --pc2 need the plug-in's extension exports getParticleState and getBallMatrix.");

    ViewOptions view;
    auto* viewCommand = app.add_subcommand("view", "Show the shot in a window with its controls, a timeline and an orbit camera");
    viewArgs.size = "1280x720";
    addShotOptions(*viewCommand, viewArgs);
    viewCommand->add_option("--screenshot", view.screenshot,
                            "Play --frames frames in the window, save it to this PNG and quit")
        ->check(named);

    std::string controlsPlugin;
    auto* controlsCommand = app.add_subcommand("controls", "List the controls the plug-in registers");
    controlsCommand->add_option("--plugin", controlsPlugin, "The plug-in to load (default: libspring.so beside springhost)")
        ->check(named);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11's own report can run to several lines; the host's failures are one line each.
        std::fprintf(stderr, "springhost: error: %s (see --help)\n", e.what());
        return 2;
    }

    try {
        if (*renderCommand) {
            static_cast<ShotOptions&>(render) = shotOptions(renderArgs);
            render.quality = quality == "draft"  ? VideoQuality::draft
                             : quality == "high" ? VideoQuality::high
                                                 : VideoQuality::normal;
            // The default picture only when nothing else is asked for: a bake of point caches
            // alone draws no picture.
            if (!outputs.empty() || !render.trace.empty() || !render.pc2.empty()) render.outputs = outputs;
            return runRender(render);
        }
        if (*viewCommand) {
            static_cast<ShotOptions&>(view) = shotOptions(viewArgs);
            const std::string& shot = view.screenshot;
            if (!shot.empty() && (shot.size() < 4 || shot.compare(shot.size() - 4, 4, ".png") != 0))
                throw HostError("--screenshot '" + shot + "': expected a path ending in .png");
            return runView(view);
        }
        return runControls(controlsPlugin.empty() ? defaultPluginPath() : controlsPlugin);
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
    installInterruptHandlers();
    installCrashGuard();
    const int status = runCommandLine(argc, argv);
    exitingWith(status);
    allowExit();
    return status;
}
