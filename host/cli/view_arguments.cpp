#include "host/cli/view_arguments.h"

namespace spring::host {

void ViewArguments::declare(CLI::App& command) {
    shot_.declare(command, "1280x720");
    command.add_option("--screenshot", input_.screenshot, "Play --frames frames in the window, save it to this PNG and quit")
        ->type_name("FILE.png")->check(nonEmpty("a name"));
    command.add_option("--camera", input_.camera,
                       "The view to open with, as render's --camera takes it and 'Copy camera' gives it")
        ->type_name("\"eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
        ->multi_option_policy(CLI::MultiOptionPolicy::Join);
    command.add_option("--range", input_.range,
                       "Open with frames FIRST to LAST as the range played (I and O set it in the window)")
        ->type_name("FIRST-LAST")->check(nonEmpty("FIRST-LAST"));
    command.option_defaults()->group("Reading the motion");
    command.add_flag("--plots", input_.plots,
                     "Open with the plots of height, speed, energy, squash and stretch under the timeline");
    given_[1] = command.add_option("--onion", input_.onion, "Open with N ghosts of the ball each side of the frame shown")
        ->type_name("N")->check(CLI::Range(0, 50));
    given_[2] = command.add_option("--onion-every", input_.onionEvery, "Frames between two ghosts")
        ->type_name("K")->check(CLI::Range(1, 1000))->capture_default_str();
    given_[3] = command.add_flag("--trail", input_.trail, "Open with the centre's path over the shot drawn");
    given_[0] = command.add_option("--look", input_.look,
                       "plain: the plug-in's own drawing; jelly: the ball drawn smooth and soft from its "
                       "particles, with a contact shadow (the panel's Jelly switches it)")
        ->type_name("plain|jelly")->capture_default_str();
}

ViewInput ViewArguments::input() const {
    ViewInput in = input_;
    in.shot = shot_.input();
    in.lookGiven = given_[0]->count() > 0;
    in.onionGiven = given_[1]->count() > 0;
    in.onionEveryGiven = given_[2]->count() > 0;
    in.trailGiven = given_[3]->count() > 0;
    return in;
}

}  // namespace spring::host
