#include "host/viewer/panels.h"

#include <imgui.h>
#include <imgui_internal.h>  // TempInputIsActive: a slider's typed input is not snapped

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/base/number_format.h"
#include "host/values/value_text.h"

namespace spring::host {

double sliderMin(const Control& control) { return std::min(control.min, control.defaultValue); }
double sliderMax(const Control& control) { return std::max(control.max, control.defaultValue); }

double snapToStep(const Control& control, double dragged) {
    const double fallback = static_cast<double>(control.defaultValue);
    const std::string stepText = shortest(control.step);
    const double step = parseNumber(stepText).value_or(0.0);
    if (!(step > 0.0)) return dragged;
    double onGrid = std::round(dragged / step) * step + 0.0;  // + 0.0: no "-0"
    if (stepText.find('e') == std::string::npos) {
        const auto point = stepText.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(stepText.size() - point - 1);
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, onGrid);
        onGrid = parseNumber(text).value_or(onGrid) + 0.0;
    }
    return std::fabs(dragged - fallback) < std::fabs(dragged - onGrid) ? fallback : onGrid;
}


namespace {

/// The timeline's cached frames, as 3D applications colour a baked range.
constexpr ImU32 cachedColour = IM_COL32(255, 150, 0, 255);
constexpr ImU32 uncachedColour = IM_COL32(70, 70, 76, 255);
constexpr ImU32 keyColour = IM_COL32(250, 220, 60, 255);
constexpr ImU32 plotColour = IM_COL32(120, 200, 255, 255);
constexpr ImU32 wallColour = IM_COL32(80, 210, 210, 255);
constexpr ImU32 floorColour = IM_COL32(200, 160, 110, 255);

/// The decimals a slider shows for a step: 0.01 shows two.
int decimalsOf(float step) {
    const std::string text = shortest(step);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

bool controlPanel(ControlTable& controls, float width, const KeyContext& keying, bool parameters) {
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
    ImGui::Begin("Controls");
    ImGui::PushItemWidth(-110);  // room for the labels
    bool any = false;
    // The plug-in's controls, then, for a directed shot, the host's parameters below them.
    std::vector<Control> rows = controls.controls();
    const std::size_t hostFrom = rows.size();
    if (parameters) rows.insert(rows.end(), controls.parameters().begin(), controls.parameters().end());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const Control& c = rows[row];
        if (row == hostFrom) {
            ImGui::Separator();
            ImGui::TextUnformatted("Directing");
        }
        ImGui::PushID(c.index);
        const double fallback = static_cast<double>(c.defaultValue);
        double value = c.value;
        bool changed = false;
        ImGui::BeginDisabled(c.value == fallback && c.keys.empty());
        bool reset = false;
        if (ImGui::SmallButton("R")) value = fallback, reset = true;
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("back to the default, %s", shortest(c.defaultValue).c_str());
        ImGui::SameLine();
        // A key at the frame shown: set with the value as it stands, or deleted.
        bool keyNow = false, keyHere = false, dropHere = false;
        for (const Key& k : c.keys) keyHere = keyHere || k.time == keying.time;
        if (ImGui::SmallButton("K")) keyNow = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("key %s at frame %zu (%s)", c.label.c_str(), keying.frame,
                              interpolationName(keying.interpolation));
        ImGui::SameLine();
        ImGui::BeginDisabled(!keyHere);
        if (ImGui::SmallButton("-")) dropHere = true;
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip(keyHere ? "delete the key at frame %zu" : "no key at frame %zu", keying.frame);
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
        const Key key{keying.time, value, keying.interpolation, static_cast<long>(keying.frame)};
        if (reset) {
            controls.set(c.index, fallback);
            any = true;
        } else if (dropHere) {
            controls.dropKey(c.index, keying.time);
            any = true;
        } else if (keyNow) {
            controls.setKey(c.index, key);
            any = true;
        } else if (changed && !c.keys.empty()) {
            // A keyed control moved by hand keys its new value at the frame shown.
            controls.setKey(c.index, key);
            any = true;
        } else if (changed && (value != c.value || !c.keys.empty())) {
            controls.set(c.index, value);
            any = true;
        }
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    ImGui::End();
    return any;
}

void cacheStrip(const FrameCache& cache, std::size_t shown, const ControlTable& controls) {
    const float width = ImGui::CalcItemWidth(), height = 6.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const double frames = static_cast<double>(cache.timeline().frames());
    // Every key of every control, as a tick above the strip where its frame is.
    const std::vector<double>& times = cache.timeline().times;
    for (const Control& c : controls.controls())
        for (const Key& k : c.keys) {
            if (std::isinf(k.time)) continue;
            const auto where = std::lower_bound(times.begin(), times.end(), k.time);
            const double n = static_cast<double>(where - times.begin());
            const float x = at.x + static_cast<float>(width * (n + 0.5) / frames);
            draw->AddTriangleFilled(ImVec2(x - 3, at.y - 5), ImVec2(x + 3, at.y - 5), ImVec2(x, at.y - 1), keyColour);
        }
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), uncachedColour);
    if (cache.cachedFrames() > 0) {
        const float end = static_cast<float>(width * static_cast<double>(cache.cachedFrames()) / frames);
        draw->AddRectFilled(at, ImVec2(at.x + end, at.y + height), cachedColour);
    }
    const float x = at.x + static_cast<float>(width * (static_cast<double>(shown) + 0.5) / frames);
    draw->AddLine(ImVec2(x, at.y - 1), ImVec2(x, at.y + height + 1), IM_COL32(255, 255, 255, 255));
    ImGui::Dummy(ImVec2(width, height));
}

void motionPlots(const std::vector<FrameFacts>& facts, std::size_t frames, std::size_t shown) {
    struct Plot {
        const char* name;
        double (*of)(const FrameFacts&);
    };
    const Plot plots[] = {
        {"height", [](const FrameFacts& f) { return f.centre[1]; }},
        {"speed", [](const FrameFacts& f) { return f.speed; }},
        {"energy", [](const FrameFacts& f) { return f.kinetic; }},
        {"stretch", [](const FrameFacts& f) { return f.stretch; }},
    };
    const float width = ImGui::CalcItemWidth(), height = 34.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const auto xOf = [&](float left, std::size_t n) {
        return left + static_cast<float>(width * (static_cast<double>(n) + 0.5) / static_cast<double>(frames));
    };
    for (const Plot& plot : plots) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), IM_COL32(30, 30, 34, 255));
        double low = 0.0, high = 0.0;
        for (std::size_t n = 0; n < facts.size(); ++n) {
            const double v = plot.of(facts[n]);
            if (!std::isfinite(v)) continue;
            low = n == 0 ? v : std::min(low, v);
            high = n == 0 ? v : std::max(high, v);
        }
        const double span = high > low ? high - low : 1.0;
        const auto yOf = [&](double v) {
            return at.y + height - 2 - static_cast<float>((height - 4) * (std::isfinite(v) ? (v - low) / span : 0.0));
        };
        for (std::size_t n = 1; n < facts.size(); ++n)
            draw->AddLine(ImVec2(xOf(at.x, n - 1), yOf(plot.of(facts[n - 1]))), ImVec2(xOf(at.x, n), yOf(plot.of(facts[n]))),
                          plotColour);
        const float x = xOf(at.x, shown);
        draw->AddLine(ImVec2(x, at.y), ImVec2(x, at.y + height), IM_COL32(255, 255, 255, 255));
        char text[96];
        const double now = shown < facts.size() ? plot.of(facts[shown]) : 0.0;
        std::snprintf(text, sizeof text, "%s %.3g (%.3g to %.3g)", plot.name, now, low, high);
        draw->AddText(ImVec2(at.x + 3, at.y + 1), IM_COL32(220, 220, 220, 255), text);
        ImGui::Dummy(ImVec2(width, height + 2));
    }
    // Contact: the wall above, the floor below.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    for (std::size_t n = 0; n < facts.size(); ++n) {
        const float x0 = xOf(at.x, n) - 0.5f * width / static_cast<float>(frames), x1 = x0 + width / static_cast<float>(frames);
        if (facts[n].wall) draw->AddRectFilled(ImVec2(x0, at.y), ImVec2(std::max(x1, x0 + 1), at.y + 4), wallColour);
        if (facts[n].floor) draw->AddRectFilled(ImVec2(x0, at.y + 5), ImVec2(std::max(x1, x0 + 1), at.y + 9), floorColour);
    }
    ImGui::Dummy(ImVec2(width, 10));
}

}  // namespace spring::host
