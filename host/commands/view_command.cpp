// springhost view: the shot in a window with its controls, a timeline and an orbit camera.

#include "host/cli/command_line.h"
#include "host/cli/view_arguments.h"
#include "host/viewer/viewer.h"

namespace spring::host {

namespace {

class ViewCommand final : public Command {
public:
    void declare(CLI::App& command) override { arguments_.declare(command); }
    int run() override {
        view(viewDef(arguments_.input()));
        return 0;
    }

private:
    ViewArguments arguments_;
};

}  // namespace

std::unique_ptr<Command> makeViewCommand() { return std::make_unique<ViewCommand>(); }

}  // namespace spring::host
