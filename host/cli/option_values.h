#pragma once
// Option values read as the command line reads them: the value parsers of host/values, with
// a refusal that names the option and the text as typed ("--size '7x': expected ..."), as a
// UsageError. Python's module reads its arguments through the same, so that a script gets
// springhost's line.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/usage_error.h"
#include "host/shot/shot_def.h"
#include "host/values/value_text.h"
#include "host/values/vary.h"

namespace spring::host {

FrameRate fpsOption(const std::string& text);
std::size_t framesOption(const std::string& text);
/// Every --times text's times, in order.
std::vector<double> timesOption(const std::vector<std::string>& texts);
std::pair<int, int> sizeOption(const std::string& text);
std::pair<int, int> sizeOption(int width, int height);
std::pair<int, int> sheetOption(const std::string& text);
SheetFrames sheetFramesOption(const std::string& text);
std::size_t cacheBudgetOption(const std::string& text);
FrameRange rangeOption(const std::string& text);
/// A --set as typed; its problems are reported once the labels are known, naming it so.
Setting setOption(const std::string& text);
LookAtCamera cameraOption(const std::string& text, const LookAtCamera& base);
std::pair<CameraMove, LookAtCamera> cameraMoveOption(const std::string& text, const LookAtCamera& base);
VideoQuality qualityOption(const std::string& text);
FrameRing frameRingOption(const std::string& text);
Vary varyOption(const std::string& text);
/// How a --vary is named in messages.
std::string varyShownAs(const std::string& text);

/// --look, --layer, --clock and --sequence by name, a slip answered with the nearest.
Look lookOption(const std::string& text);
Layer layerOption(const std::string& text);
ClockMode clockOption(const std::string& text);
const std::string& sequenceOption(const std::string& text);

}  // namespace spring::host
