// springhost controls: the control table as the plug-in registers it.

#include <cstdio>

#include "host/commands/commands.h"
#include "host/number_format.h"
#include "host/plugin_session.h"

namespace spring::host {

int runControls(const std::string& pluginPath) {
    PluginLibrary plugin(pluginPath);
    ControlTable controls;
    PluginSession session(plugin, controls);
    session.start(0.0);
    std::printf("model '%s' (%s): %zu controls\n", session.modelName().c_str(), plugin.path().c_str(),
                controls.controls().size());
    std::printf("%5s  %-16s %10s %10s %10s %12s\n", "index", "label", "min", "max", "step", "default");
    for (const Control& c : controls.controls())
        std::printf("%5d  %-16s %10s %10s %10s %12s\n", c.index, ("\"" + c.label + "\"").c_str(),
                    shortest(c.min).c_str(), shortest(c.max).c_str(), shortest(c.step).c_str(),
                    shortest(c.defaultValue).c_str());
    return 0;
}

}  // namespace spring::host
