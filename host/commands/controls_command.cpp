// springhost controls: the control table as the plug-in registers it.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/command_line.h"
#include "host/cli/shot_arguments.h"
#include "host/cli/usage_error.h"
#include "host/direct/directing_parameters.h"
#include "host/shot/shot.h"
#include "host/values/value_text.h"

namespace spring::host {

namespace {

/// A registered float as JSON: the double its shortest text reads as, so that 0.01f shows
/// as 0.01 (and reads back as the same float), not as its exact 0.009999999776482582. JSON
/// has no NaN or infinity: those are the texts "nan", "inf" and "-inf", never a number.
nlohmann::ordered_json asJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The two returns above leave only finite values, whose shortest text reads back as a number;
    // the dereference depends on that.
    return *parseNumber(shortest(value));
}

class ControlsCommand final : public Command {
public:
    // The parser writes straight into the fields bound here, so this object has to outlive the
    // parse, and run() is meaningful only after it.
    void declare(CLI::App& command) override {
        shot_.declare(command);
        // Set after the shot's own options are declared, so that only the options that follow fall
        // under this heading.
        command.option_defaults()->group("Table");
        command.add_flag("--json", json_, "The table as JSON, for programs (the host's parameters under \"parameters\")");
        command.add_flag("--host", host_,
                         "The host's own parameters instead (goal, sim blend, keep volume, colliders' placements, "
                         "...), set and keyed as the controls are");
        // An empty text is refused because run() takes an empty at_ to mean that no time was
        // given.
        command.add_option("--at", at_,
                           "Add each control's value at this host time (seconds, or fN: frame N at --fps) "
                           "as --set and --settings give it")
            ->type_name("TIME|fN")->check(nonEmpty("a time"));
    }
    int run() override;

private:
    ShotArguments shot_;
    bool json_ = false;
    bool host_ = false;
    std::string at_;
};

/// --at: seconds, or a frame fN at the shot's rate.
double timeOf(const std::string& text, const FrameRate& rate) {
    const std::optional<KeyTime> at = parseKeyTime(trimmed(text));
    if (!at) throw UsageError("--at '" + text + "': expected a host time in seconds, or a frame fN");
    // A frame of zero or more marks the fN form: "f12" goes through the rate, 0.5 s at 24 frames a
    // second, while "0.5" is taken as seconds directly.
    return at->frame >= 0 ? rate.time(static_cast<std::size_t>(at->frame)) : at->seconds;
}

// Prints one of three forms. JSON is tested first and carries both lists, so --host changes
// nothing beside --json.
int ControlsCommand::run() {
    const ShotDef def = shotDef(shot_.input());
    const bool at = !at_.empty();
    // Read before the shot is made, so a mistyped time fails without starting the plug-in.
    const double atTime = at ? timeOf(at_, def.rate) : 0.0;
    Shot shot(def);
    shot.start();
    // The table belongs to the shot and is only referred to here, so the shot has to live until
    // the last row is printed.
    const ControlTable& table = shot.controls();
    const std::vector<Control>& controls = table.controls();
    if (json_) {
        nlohmann::ordered_json out = {{"model", shot.modelName()}, {"plugin", shot.pluginPath()}};
        if (at) out["at"] = atTime;
        for (const auto& [key, list] : {std::make_pair("controls", &controls), std::make_pair("parameters", &table.parameters())}) {
            // Assigning an array first makes an empty list print as [] and not null. The reference
            // into out holds because no key is added to out while the rows are filled; an ordered
            // object may move its values when it grows.
            nlohmann::ordered_json& rows = out[key] = nlohmann::ordered_json::array();
            for (const Control& c : *list) {
                nlohmann::ordered_json row = {{"index", c.index}, {"label", c.label}, {"min", asJson(c.min)},
                                              {"max", asJson(c.max)}, {"step", asJson(c.step)},
                                              {"default", asJson(c.defaultValue)}};
                if (at) row["value"] = table.valueAt(c.index, atTime);
                rows.push_back(row);
            }
        }
        // Labels are the plug-in's bytes; a byte that is not UTF-8 becomes U+FFFD rather than an exception.
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    if (host_) {
        std::printf("the host's parameters for '%s': %zu, apart from its controls%s\n",
                    escapeControls(shot.modelName()).c_str(), table.parameters().size(),
                    at ? (", values at " + shortest(atTime) + " s").c_str() : "");
        // The optional heading is 13 characters wide, as is the " %12s" that prints each value
        // below it, so the columns line up with or without a time.
        std::printf("%-20s %10s %10s %10s %10s%s\n", "label", "min", "max", "step", "default", at ? "        value" : "");
        for (const Control& c : table.parameters()) {
            std::printf("%-20s %10s %10s %10s %10s", ("\"" + c.label + "\"").c_str(), shortest(c.min).c_str(),
                        shortest(c.max).c_str(), shortest(c.step).c_str(), shortest(c.defaultValue).c_str());
            if (at) std::printf(" %12s", shortest(table.valueAt(c.index, atTime)).c_str());
            std::printf("  %s\n", parameterMeaning(c.label).c_str());
        }
        return 0;
    }
    std::printf("model '%s' (%s): %zu controls%s\n", escapeControls(shot.modelName()).c_str(),
                escapeControls(shot.pluginPath()).c_str(), controls.size(),
                at ? (", values at " + shortest(atTime) + " s").c_str() : "");
    std::printf("%5s  %-16s %10s %10s %10s %12s%s\n", "index", "label", "min", "max", "step", "default",
                at ? "        value" : "");
    for (const Control& c : controls) {
        // Escaped before it is padded, so the width counts the characters printed. Widths are
        // minimums: a label longer than 16 pushes its row to the right and is not cut.
        std::printf("%5d  %-16s %10s %10s %10s %12s", c.index, escapeControls("\"" + c.label + "\"").c_str(),
                    shortest(c.min).c_str(), shortest(c.max).c_str(), shortest(c.step).c_str(),
                    shortest(c.defaultValue).c_str());
        if (at) std::printf(" %12s", shortest(table.valueAt(c.index, atTime)).c_str());
        std::printf("\n");
    }
    return 0;
}

}  // namespace

// Outside the unnamed namespace, since the command table refers to it by name from another file.
std::unique_ptr<Command> makeControlsCommand() { return std::make_unique<ControlsCommand>(); }

}  // namespace spring::host
