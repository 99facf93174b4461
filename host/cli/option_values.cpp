/*
 * Turns the text typed for an option into its value. Each function hands the text to a value
 * parser, and a ValueError from there leaves as a UsageError with the option's name in front. Most
 * do so through asOption; the camera, the --vary and the size given as two numbers catch for
 * themselves, as their message or arguments differ.
 */
#include "host/cli/option_values.h"

namespace spring::host {

namespace {

/// `parse(text)`, its ValueError answered as the option's: "OPTION 'TEXT': reason".
template <typename Parse>
auto asOption(const char* option, const std::string& text, Parse parse) -> decltype(parse(text)) {
    // Only a ValueError is reworded; another exception passes through as it is.
    try {
        return parse(text);
    } catch (const ValueError& e) {
        throw UsageError(std::string(option) + " '" + text + "': " + e.what());
    }
}

}  // namespace

FrameRate fpsOption(const std::string& text) { return asOption("--fps", text, parseFrameRate); }

std::size_t framesOption(const std::string& text) { return asOption("--frames", text, parseFrameCount); }

std::vector<double> timesOption(const std::vector<std::string>& texts) {
    std::vector<double> times;
    // The texts are read one at a time into one list, so a refusal quotes the text at fault and
    // not the whole list.
    for (const std::string& text : texts) asOption("--times", text, [&](const std::string& t) { appendTimes(t, times); });
    return times;
}

std::pair<int, int> sizeOption(const std::string& text) { return asOption("--size", text, parseSize); }

// For a caller that has numbers and no text: the pair is spelled as it would have been typed, so
// that a refused 0 by 720 is named as --size '0x720'.
std::pair<int, int> sizeOption(int width, int height) {
    try {
        return checkSize(width, height);
    } catch (const ValueError& e) {
        throw UsageError("--size '" + std::to_string(width) + "x" + std::to_string(height) + "': " + e.what());
    }
}

std::pair<int, int> sheetOption(const std::string& text) { return asOption("--sheet", text, parseSheet); }

SheetFrames sheetFramesOption(const std::string& text) { return asOption("--sheet-frames", text, parseSheetFrames); }

std::size_t cacheBudgetOption(const std::string& text) {
    // parseBytes answers a bad text with nothing and does not throw, so the refusal is worded
    // here.
    const auto budget = parseBytes(text);
    if (!budget) throw UsageError("--cache-budget '" + text + "': expected bytes, e.g. 4096, 64K, 256M or 1G");
    return *budget;
}

FrameRange rangeOption(const std::string& text) { return asOption("--range", text, parseFrameRange); }

Setting setOption(const std::string& text) {
    Setting setting = parseSetting(text);
    setting.origin = "--set '" + text + "'";
    return setting;
}

// The message leaves out the typed text, unlike asOption's.
LookAtCamera cameraOption(const std::string& text, const LookAtCamera& base) {
    try {
        return parseCamera(text, base);
    } catch (const ValueError& e) {
        throw UsageError(std::string("--camera: ") + e.what());
    }
}

std::pair<CameraMove, LookAtCamera> cameraMoveOption(const std::string& text, const LookAtCamera& base) {
    try {
        return parseCameraMove(text, base);
    } catch (const ValueError& e) {
        throw UsageError(std::string("--camera: ") + e.what());
    }
}

VideoQuality qualityOption(const std::string& text) { return asOption("--quality", text, parseQuality); }

FrameRing frameRingOption(const std::string& text) { return asOption("--frame-ring", text, parseFrameRing); }

std::string varyShownAs(const std::string& text) { return "--vary '" + text + "'"; }

Vary varyOption(const std::string& text) {
    try {
        return parseVary(text);
    } catch (const ValueError& e) {
        throw UsageError(varyShownAs(text) + ": " + e.what());
    }
}

Look lookOption(const std::string& text) {
    // The lambda returns a std::string by value, copied before the braced list of names goes away.
    return asOption("--look", text, [](const std::string& t) { return oneOf(t, {"plain", "jelly"}); }) == "jelly"
               ? Look::jelly
               : Look::plain;
}

Layer layerOption(const std::string& text) {
    static const std::vector<std::string> names = {"all", "scenery", "ball", "ball+shadow", "goal"};
    const std::string& name = asOption("--layer", text, [](const std::string& t) { return oneOf(t, names); });
    // The last case stands for "all", so a name added to the list without a case here would come
    // out as Layer::all.
    return name == "scenery"       ? Layer::scenery
           : name == "ball"        ? Layer::ball
           : name == "ball+shadow" ? Layer::ballAndShadow
           : name == "goal"        ? Layer::goal
                                   : Layer::all;
}

ClockMode clockOption(const std::string& text) {
    return asOption("--clock", text, [](const std::string& t) { return oneOf(t, {"raw", "cached"}); }) == "cached"
               ? ClockMode::cached
               : ClockMode::raw;
}

const std::string& sequenceOption(const std::string& text) {
    static const std::vector<std::string> names = {"png", "obj"};
    // The lambda states its return type so that asOption passes a reference on; the list is static
    // so that its names outlive the call.
    return asOption("--sequence", text, [](const std::string& t) -> const std::string& { return oneOf(t, names); });
}

}  // namespace spring::host
