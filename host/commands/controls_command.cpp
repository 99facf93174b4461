// springhost controls: the control table as the plug-in registers it.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/session/plugin_loader.h"
#include "host/shot/shot.h"

namespace spring::host {

namespace {

/// A registered float as JSON: the double its shortest text reads as, so that 0.01f shows
/// as 0.01 (and reads back as the same float), not as its exact 0.009999999776482582. JSON
/// has no NaN or infinity: those are the texts "nan", "inf" and "-inf", never a number.
nlohmann::ordered_json asJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return *parseNumber(shortest(value));
}

class ControlsCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("--plugin", plugin_, "The plug-in to load (default: libspring.so beside springhost)")
            ->type_name("PATH")->check(nonEmpty("a name"));
        command.add_flag("--json", json_, "The table as JSON, for programs");
    }
    int run() override;

private:
    std::string plugin_;
    bool json_ = false;
};

int ControlsCommand::run() {
    Shot shot(plugin_.empty() ? defaultPluginPath() : plugin_);
    shot.start(0.0);
    const std::vector<Control>& controls = shot.controls().controls();
    if (json_) {
        nlohmann::ordered_json table = {{"model", shot.modelName()}, {"plugin", shot.pluginPath()}};
        nlohmann::ordered_json& rows = table["controls"] = nlohmann::ordered_json::array();
        for (const Control& c : controls)
            rows.push_back({{"index", c.index}, {"label", c.label}, {"min", asJson(c.min)}, {"max", asJson(c.max)},
                            {"step", asJson(c.step)}, {"default", asJson(c.defaultValue)}});
        // Labels are the plug-in's bytes; a byte that is not UTF-8 becomes U+FFFD rather than an exception.
        std::printf("%s\n", table.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    std::printf("model '%s' (%s): %zu controls\n", escapeControls(shot.modelName()).c_str(),
                escapeControls(shot.pluginPath()).c_str(), controls.size());
    std::printf("%5s  %-16s %10s %10s %10s %12s\n", "index", "label", "min", "max", "step", "default");
    for (const Control& c : controls)
        std::printf("%5d  %-16s %10s %10s %10s %12s\n", c.index, escapeControls("\"" + c.label + "\"").c_str(),
                    shortest(c.min).c_str(), shortest(c.max).c_str(), shortest(c.step).c_str(),
                    shortest(c.defaultValue).c_str());
    return 0;
}

}  // namespace

std::unique_ptr<Command> makeControlsCommand() { return std::make_unique<ControlsCommand>(); }

}  // namespace spring::host
