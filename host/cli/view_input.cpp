#include "host/cli/view_input.h"

#include <cstdlib>

#include "host/cli/command_words.h"
#include "host/cli/directing_arguments.h"
#include "host/cli/option_values.h"
#include "host/cli/render_input.h"
#include "host/values/shell_words.h"

namespace spring::host {

ViewDef viewDef(const ViewInput& in) {
    ViewDef def;
    ShotSettings file;
    def.shot = shotDef(in.shot, &file);
    const std::optional<LookAtCamera>& fileCamera = file.camera;
    def.shot.mode = ClockMode::cached;
    // Where the whole shot is simulated anew from in the background.
    def.shot.keepInitialState = true;
    const std::string& shot = in.screenshot;
    if (!shot.empty() && (shot.size() < 4 || shot.compare(shot.size() - 4, 4, ".png") != 0))
        throw UsageError("--screenshot '" + shot + "': expected a path ending in .png");
    def.screenshot = in.screenshot;
    if (!in.camera.empty())
        def.camera = cameraOption(in.camera, fileCamera ? *fileCamera : OrbitCamera().view());
    else
        def.camera = fileCamera;
    def.plots = in.plots;
    // The file's look, ghosts, trail and range give way to the options given.
    const ShownAs shown = shownAs(in.shown, file);
    def.onion.ghosts = shown.ghosts;
    def.onion.every = shown.every;
    def.onion.trail = shown.trail;
    def.look = shown.look;
    def.range = rangeOf(in.range, file.range, in.shot, def.shot);
    def.sizeSet = in.shot.sizeGiven || file.width.has_value();
    def.lookNames = lookNames();
    def.pluginAsNamed = def.shot.plugin == defaultPluginPath() ? "" : def.shot.plugin;
    // The directing as it was given, after what the window shows.
    def.renderCommand = [directing = def.shot.directing](const ShownShot& shown) {
        std::string command = renderCommand(shown);
        for (const std::string& word : directingArguments(directing)) command += " " + shellQuoted(word);
        return command;
    };
    def.cameraOption = cameraCommandOption;
    // The tests' view of the window's insides; documented as theirs, in no help.
    if (const char* report = std::getenv("SPRINGHOST_VIEW_REPORT")) def.report = report;
    if (def.shot.clock.frames() == 0) throw UsageError("nothing to show: no frames");
    return def;
}

}  // namespace spring::host
