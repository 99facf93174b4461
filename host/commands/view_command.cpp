// springhost view: the shot in a window with its controls, a timeline and an orbit camera.

#include "host/base/host_error.h"
#include "host/cli/command_line.h"
#include "host/cli/option_parsing.h"
#include "host/cli/shot_arguments.h"
#include "host/viewer/viewer.h"

namespace spring::host {

namespace {

// The parser writes each option straight into a member through the references declare() gives it,
// so the object has to outlive the parse, and run() is meaningful only after it.
class ViewCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        shot_.declare(command, "1280x720");
        command.add_option("--screenshot", screenshot_, "Play --frames frames in the window, save it to this PNG and quit")
            ->type_name("FILE.png")->check(nonEmpty("a name"));
        // Quoted, the view is one argument. Unquoted, its eye=, target= and fov= parts arrive as
        // up to three, and Join makes them one string for parseCamera.
        command.add_option("--camera", camera_,
                           "The view to open with, as render's --camera takes it and 'Copy camera' gives it")
            ->type_name("\"eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
            ->multi_option_policy(CLI::MultiOptionPolicy::Join);
        // Option defaults reach only the options added after this line, so --screenshot and
        // --camera stay out of the group.
        command.option_defaults()->group("Reading the motion");
        command.add_flag("--plots", plots_, "Open with the plots of height, speed, energy and stretch under the timeline");
        command.add_option("--onion", onion_, "Open with N ghosts of the ball each side of the frame shown")
            ->type_name("N")->check(CLI::Range(0, 50));
        command.add_option("--onion-every", onionEvery_, "Frames between two ghosts")
            ->type_name("K")->check(CLI::Range(1, 1000))->capture_default_str();
        command.add_flag("--trail", trail_, "Open with the centre's path over the shot drawn");
    }
    int run() override {
        ViewOptions options;
        // Fills only the ShotOptions base of the view's options, and comes first because the
        // choice of camera below reads fileCamera.
        static_cast<ShotOptions&>(options) = shot_.options();
        const std::string& shot = screenshot_;
        // The length is tested first because size() - 4 would wrap round for a shorter name. The
        // comparison is case-sensitive: "a.PNG" is refused.
        if (!shot.empty() && (shot.size() < 4 || shot.compare(shot.size() - 4, 4, ".png") != 0))
            throw UsageError("--screenshot '" + shot + "': expected a path ending in .png");
        options.screenshot = screenshot_;
        // A typed --camera wins over the file's camera, which is then only parseCamera's second
        // argument, with the default orbit's view standing in when there is none.
        if (!camera_.empty())
            options.camera = parseCamera(camera_, options.fileCamera ? *options.fileCamera : OrbitCamera().view());
        else
            options.camera = options.fileCamera;
        options.plots = plots_;
        options.onion = onion_;
        options.onionEvery = onionEvery_;
        options.trail = trail_;
        view(options);
        return 0;
    }

private:
    ShotArguments shot_;
    std::string screenshot_;
    std::string camera_;
    bool plots_ = false, trail_ = false;
    int onion_ = 0, onionEvery_ = 4;
};

}  // namespace

std::unique_ptr<Command> makeViewCommand() { return std::make_unique<ViewCommand>(); }

}  // namespace spring::host
