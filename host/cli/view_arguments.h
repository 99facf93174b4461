#pragma once
// springhost view's options, declared on its part of the command line and read into a
// ViewInput once it is parsed.

#include <CLI/CLI.hpp>

#include "host/cli/shot_arguments.h"
#include "host/cli/view_input.h"

namespace spring::host {

class ViewArguments {
public:
    /// Declares the shot's options (the window's size 1280x720 by default), --screenshot,
    /// --camera, --range, --plots, --onion, --onion-every, --trail and --look.
    void declare(CLI::App& command);
    ViewInput input() const;

private:
    ShotArguments shot_;
    ViewInput input_;
    ShownOptions shown_;
};

}  // namespace spring::host
