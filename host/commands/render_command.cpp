// springhost render: the plug-in drawn headless, frame by frame on the host's clock, into
// videos, contact sheets, PNG sequences and point caches.

#include "host/cli/command_line.h"
#include "host/cli/render_input.h"
#include "host/cli/shot_arguments.h"
#include "host/render/render_job.h"

namespace spring::host {

namespace {

class RenderCommand final : public Command {
public:
    void declare(CLI::App& command) override { arguments_.declare(command); }
    int run() override {
        render(renderDef(arguments_.input()));
        return 0;
    }

private:
    RenderArguments arguments_;
};

}  // namespace

std::unique_ptr<Command> makeRenderCommand() { return std::make_unique<RenderCommand>(); }

}  // namespace spring::host
