// springhost wedge: the shot rendered once for every combination of varied values, the cells
// side by side; or printed for a scheduler, sent to a farm, assembled, or followed.

#include <variant>

#include "host/cli/command_line.h"
#include "host/cli/wedge_arguments.h"
#include "host/farm/farm.h"
#include "host/farm/wedge_status.h"
#include "host/wedge/wedge_run.h"

namespace spring::host {

namespace {

/// The wedge's mode, run.
struct Runs {
    const WedgeDef& def;
    int operator()(const LocalRun& run) const { return runLocally(def, run); }
    int operator()(const PrintedCommands&) const { return printCellCommands(def); }
    int operator()(const FarmRun& farm) const { return runOnSlurm(def, farm); }
    int operator()(const Assembly& assembly) const { return assembleWedge(def, assembly); }
    int operator()(const StatusReport& status) const { return printWedgeStatus(status.folder, *def.commands); }
};

class WedgeCommand final : public Command {
public:
    void declare(CLI::App& command) override { arguments_.declare(command); }
    int run() override {
        const WedgeDef def = wedgeDef(arguments_.input());
        return std::visit(Runs{def}, def.mode);
    }

private:
    WedgeArguments arguments_;
};

}  // namespace

std::unique_ptr<Command> makeWedgeCommand() { return std::make_unique<WedgeCommand>(); }

}  // namespace spring::host
