// springhost: a host for the model plug-in. It loads the plug-in by path, serves it the
// controls and the animation clock, and renders, shows or lists what it provides.

#include "host/base/resources.h"
#include "host/cli/command_line.h"
#include "host/commands/command_table.h"
#include "host/session/plugin_guard.h"
#include "host/signals/interrupt.h"
#include "host/signals/standard_streams.h"

int main(int argc, char** argv) {
    using namespace spring::host;
    openStandardStreams();  // before anything opens a descriptor that a closed one would lend its number to
    fitAllocatorToLimits();  // before any thread takes an allocation arena of its own
    installInterruptHandlers();
    installCrashGuard();
    CommandLine commandLine;
    for (const CommandRow& row : commandTable()) commandLine.add(row);
    const int status = commandLine.run(argc, argv);
    exitingWith(status);
    allowExit();
    return status;
}
