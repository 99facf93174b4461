#include "host/cli/option_values.h"

namespace spring::host {

namespace {

/// `parse(text)`, its ValueError answered as the option's: "OPTION 'TEXT': reason".
template <typename Parse>
auto asOption(const char* option, const std::string& text, Parse parse) -> decltype(parse(text)) {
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
    for (const std::string& text : texts) asOption("--times", text, [&](const std::string& t) { appendTimes(t, times); });
    return times;
}

std::pair<int, int> sizeOption(const std::string& text) { return asOption("--size", text, parseSize); }

std::pair<int, int> sizeOption(int width, int height) {
    try {
        return checkSize(width, height);
    } catch (const ValueError& e) {
        throw UsageError("--size '" + std::to_string(width) + "x" + std::to_string(height) + "': " + e.what());
    }
}

std::pair<int, int> sheetOption(const std::string& text) { return asOption("--sheet", text, parseSheet); }

std::size_t cacheBudgetOption(const std::string& text) {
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

std::string varyShownAs(const std::string& text) { return "--vary '" + text + "'"; }

Vary varyOption(const std::string& text) {
    try {
        return parseVary(text);
    } catch (const ValueError& e) {
        throw HostError(varyShownAs(text) + ": " + e.what());
    }
}

Look lookOption(const std::string& text) { return text == "jelly" ? Look::jelly : Look::plain; }

Layer layerOption(const std::string& text) {
    return text == "scenery"       ? Layer::scenery
           : text == "ball"        ? Layer::ball
           : text == "ball+shadow" ? Layer::ballAndShadow
           : text == "goal"        ? Layer::goal
                                   : Layer::all;
}

}  // namespace spring::host
