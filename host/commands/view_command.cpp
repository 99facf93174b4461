// springhost view: the shot in a window with its controls, a timeline and an orbit camera.

#include "host/base/host_error.h"
#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/viewer/viewer.h"

namespace spring::host {

namespace {

class ViewCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        shot_.declare(command, "1280x720");
        command.add_option("--screenshot", screenshot_, "Play --frames frames in the window, save it to this PNG and quit")
            ->type_name("FILE.png")->check(nonEmpty("a name"));
        command.add_option("--look", look_,
                           "plain: the plug-in's own drawing; jelly: the ball drawn smooth and soft from its "
                           "particles, with a contact shadow (the panel's Jelly switches it)")
            ->type_name("plain|jelly")->check(CLI::IsMember({"plain", "jelly"}))->capture_default_str();
    }
    int run() override {
        ViewOptions options;
        static_cast<ShotOptions&>(options) = shot_.options();
        const std::string& shot = screenshot_;
        if (!shot.empty() && (shot.size() < 4 || shot.compare(shot.size() - 4, 4, ".png") != 0))
            throw UsageError("--screenshot '" + shot + "': expected a path ending in .png");
        options.screenshot = screenshot_;
        options.look = look_ == "jelly" ? Look::jelly : Look::plain;
        view(options);
        return 0;
    }

private:
    ShotArguments shot_;
    std::string screenshot_;
    std::string look_ = "plain";
};

}  // namespace

std::unique_ptr<Command> makeViewCommand() { return std::make_unique<ViewCommand>(); }

}  // namespace spring::host
