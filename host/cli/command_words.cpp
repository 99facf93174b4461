/*
 * Builds springhost command lines from settings and wedge plans, in two forms. The wedge's lines
 * are lists of separate, unquoted words behind the WedgeCommands interface, while renderCommand
 * and cameraCommandOption give one string for a shell, with quotes around free text. Parts that
 * are unset are left out rather than written with a default. The option names have to match those
 * the parser declares.
 */
#include "host/cli/command_words.h"

#include "host/base/folder_path.h"
#include "host/base/number_format.h"
#include "host/values/shell_words.h"
#include "host/values/value_text.h"
#include "host/wedge/wedge_plan.h"

namespace spring::host {

namespace {

// Holds no state, so one instance can serve all callers.
class CommandLineWords final : public WedgeCommands {
public:
    std::vector<std::string> cellRender(const WedgePlan& plan, const WedgeCell& cell, const std::string& cellsFolder,
                                        HandOver frames) const override {
        std::vector<std::string> words = {"render"};
        words.insert(words.end(), plan.renderArguments.begin(), plan.renderArguments.end());
        // Keys and values run in parallel: the cell needs a value for each of the plan's keys.
        for (std::size_t k = 0; k < plan.keys.size(); ++k) {
            words.push_back("--set");
            words.push_back(plan.keys[k] + "=" + shortest(cell.values[k]));
        }
        // The stream first: the grid has each frame before the cell writes its own outputs.
        if (frames != HandOver::sequence) words.insert(words.end(), {"--out", "-"});
        const std::string folder = withSlash(cellsFolder) + cell.folder;
        // When the frames are streamed, "--out -" stands in for the plan's first output, so that
        // one is skipped. A sequence writes all outputs to the cell's folder without a stream;
        // another hand-over streams and writes them all.
        for (std::size_t k = frames == HandOver::stream ? 1 : 0; k < plan.outputs.size(); ++k) {
            words.push_back(plan.outputs[k].option);
            words.push_back(withSlash(folder) + plan.outputs[k].name);
        }
        return words;
    }
    std::vector<std::string> assemble(const std::string& cellsFolder, const std::string& listedAs,
                                      const std::vector<std::string>& grid, const std::string& manifest) const override {
        std::vector<std::string> words = {"wedge", "--assemble", cellsFolder};
        if (!listedAs.empty()) words.insert(words.end(), {"--listed-as", listedAs});
        for (const std::string& out : grid) words.insert(words.end(), {"--out", out});
        if (!manifest.empty()) words.insert(words.end(), {"--manifest", manifest});
        return words;
    }
    std::vector<std::string> status(const std::string& cellsFolder) const override {
        return {"wedge", "--status", cellsFolder};
    }
    // Gives an option and its value with no command word before them, unlike the other lists.
    std::vector<std::string> frameRing(const FrameRing& ring) const override {
        return {"--frame-ring", frameRingText(ring)};
    }
};

}  // namespace

std::string renderCommand(const ShotSettings& settings, const std::string& plugin, const std::string& camera) {
    std::string command = "springhost render";
    if (!plugin.empty()) command += " --plugin " + shellQuoted(plugin);
    if (settings.rate) command += " --fps " + frameRateText(*settings.rate);
    if (settings.frames) command += " --frames " + std::to_string(*settings.frames);
    // A size needs both sides: with a width of 640 and no height, no --size is written.
    if (settings.width && settings.height) command += " --size " + sizeText(*settings.width, *settings.height);
    if (!camera.empty()) command += " --camera " + shellQuoted(camera);
    for (const Setting& s : settings.controls) command += " --set " + shellQuoted(settingText(s));
    if (settings.look == Look::jelly) command += " --look jelly";
    // A count of 0 is treated as unset, and the spacing goes with a positive count: 3 ghosts every
    // 2 give "--onion 3 --onion-every 2".
    if (settings.onion.value_or(0) > 0) {
        command += " --onion " + std::to_string(*settings.onion);
        if (settings.onionEvery) command += " --onion-every " + std::to_string(*settings.onionEvery);
    }
    if (settings.trail.value_or(false)) command += " --trail";
    if (settings.range) command += " --range " + frameRangeText(*settings.range);
    return command;
}

// A shot without a camera passes an empty string, which the other overload leaves out.
std::string renderCommand(const ShownShot& shown) {
    const ShotSettings& settings = shown.settings;
    return renderCommand(settings, shown.plugin, settings.camera ? settings.camera->argument() : "");
}

// The argument has spaces between its parts; the quotes keep it one shell word.
std::string cameraCommandOption(const LookAtCamera& camera) { return "--camera \"" + camera.argument() + "\""; }

std::shared_ptr<const WedgeCommands> wedgeCommands() {
    // Made on the first call, which the language guards against concurrent callers, and shared
    // from then on.
    static const auto words = std::make_shared<const CommandLineWords>();
    return words;
}

}  // namespace spring::host
