#include "host/viewer/panels.h"

#include <imgui.h>
#include <imgui_internal.h>  // TempInputIsActive: a slider's typed input is not snapped

#include <cmath>
#include <cstdio>
#include <string>

#include "host/base/number_format.h"

namespace spring::host {

namespace {

/// The timeline's cached frames, as 3D applications colour a baked range.
constexpr ImU32 cachedColour = IM_COL32(255, 150, 0, 255);
constexpr ImU32 uncachedColour = IM_COL32(70, 70, 76, 255);

/// The decimals a slider shows for a step: 0.01 shows two.
int decimalsOf(float step) {
    const std::string text = shortest(step);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

bool controlPanel(ControlTable& controls, float width) {
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
    ImGui::Begin("Controls");
    ImGui::PushItemWidth(-110);  // room for the labels
    bool any = false;
    for (const Control& c : controls.controls()) {
        ImGui::PushID(c.index);
        const double fallback = static_cast<double>(c.defaultValue);
        double value = c.value;
        bool changed = false;
        ImGui::BeginDisabled(c.value == fallback && c.keys.empty());
        if (ImGui::SmallButton("R")) value = fallback, changed = true;
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("back to the default, %s", shortest(c.defaultValue).c_str());
        ImGui::SameLine();
        if (c.min == 0.0f && c.max == 1.0f && c.step == 1.0f) {
            bool on = value != 0.0;
            if (ImGui::Checkbox(c.label.c_str(), &on)) value = on ? 1.0 : 0.0, changed = true;
        } else {
            const double min = sliderMin(c), max = sliderMax(c);
            const double step = parseNumber(shortest(c.step)).value_or(0.0);
            // A value off the step's grid (a default such as 0.5 with step 1, a typed value)
            // shows as it is.
            const bool onGrid = step <= 0.0 || std::fabs(value / step - std::round(value / step)) < 1e-6;
            char gridFormat[16];
            std::snprintf(gridFormat, sizeof gridFormat, "%%.%df", decimalsOf(c.step));
            const ImGuiID id = ImGui::GetID(c.label.c_str());
            if (ImGui::SliderScalar(c.label.c_str(), ImGuiDataType_Double, &value, &min, &max,
                                    onGrid ? gridFormat : "%.6g", ImGuiSliderFlags_NoRoundToFormat)) {
                changed = true;
                if (!ImGui::TempInputIsActive(id)) value = snapToStep(c, value);
            }
            if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
                ImGui::SetTooltip("range %s to %s, step %s, default %s; ctrl-click to type a value",
                                  shortest(c.min).c_str(), shortest(c.max).c_str(), shortest(c.step).c_str(),
                                  shortest(c.defaultValue).c_str());
        }
        if (changed && (value != c.value || !c.keys.empty())) {
            controls.set(c.index, value);
            any = true;
        }
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    ImGui::End();
    return any;
}

void cacheStrip(const FrameCache& cache, std::size_t shown) {
    const float width = ImGui::CalcItemWidth(), height = 6.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const double frames = static_cast<double>(cache.timeline().frames());
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), uncachedColour);
    if (cache.cachedFrames() > 0) {
        const float end = static_cast<float>(width * static_cast<double>(cache.cachedFrames()) / frames);
        draw->AddRectFilled(at, ImVec2(at.x + end, at.y + height), cachedColour);
    }
    const float x = at.x + static_cast<float>(width * (static_cast<double>(shown) + 0.5) / frames);
    draw->AddLine(ImVec2(x, at.y - 1), ImVec2(x, at.y + height + 1), IM_COL32(255, 255, 255, 255));
    ImGui::Dummy(ImVec2(width, height));
}

}  // namespace spring::host
