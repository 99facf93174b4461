/*
 * Declares the view's options so that parsing writes straight into the fields of input_, and
 * afterwards hands out a copy with the shot's part and the given flags filled in. The order is
 * declare, parse, then input. The parser holds references to these fields, so the object must stay
 * in place and outlive the parse.
 */
#include "host/cli/view_arguments.h"

namespace spring::host {

void ViewArguments::declare(CLI::App& command) {
    shot_.declare(command, "1280x720");
    command.add_option("--screenshot", input_.screenshot, "Play --frames frames in the window, save it to this PNG and quit")
        ->type_name("FILE.png")->check(nonEmpty("a name"));
    // Typed without quotes, the eye, target and fov are three words, so up to three are taken and
    // joined into one text.
    command.add_option("--camera", input_.camera,
                       "The view to open with, as render's --camera takes it and 'Copy camera' gives it")
        ->type_name("\"eye=X,Y,Z target=X,Y,Z fov=DEG\"")->expected(1, 3)->allow_extra_args(true)
        ->multi_option_policy(CLI::MultiOptionPolicy::Join);
    command.add_option("--range", input_.range,
                       "Open with frames FIRST to LAST as the range played (I and O set it in the window)")
        ->type_name("FIRST-LAST")->check(nonEmpty("FIRST-LAST"));
    // Defaults apply to options added afterwards, so this heading covers the ones below and not
    // those above.
    command.option_defaults()->group("Reading the motion");
    command.add_flag("--plots", input_.plots,
                     "Open with the plots of height, speed, energy, squash and stretch under the timeline");
    // The option is kept because its value alone cannot tell a typed 0 from the default, and a
    // settings file gives way only to a typed one.
    shown_.onion = command.add_option("--onion", input_.shown.onion, "Open with N ghosts of the ball each side of the frame shown")
        ->type_name("N")->check(CLI::Range(0, mostGhosts));
    shown_.onionEvery = command.add_option("--onion-every", input_.shown.onionEvery, "Frames between two ghosts")
        ->type_name("K")->check(CLI::Range(1, mostFramesBetweenGhosts))->capture_default_str();
    shown_.trail = command.add_flag("--trail", input_.shown.trail, "Open with the centre's path over the shot drawn");
    shown_.look = command.add_option("--look", input_.shown.look,
                       "plain: the plug-in's own drawing; jelly: the ball drawn smooth and soft from its "
                       "particles, with a contact shadow (the panel's Jelly switches it)")
        ->type_name("plain|jelly")->capture_default_str();
}

ViewInput ViewArguments::input() const {
    ViewInput in = input_;
    in.shot = shot_.input();
    in.shown = shown_.given(in.shown);
    return in;
}

}  // namespace spring::host
