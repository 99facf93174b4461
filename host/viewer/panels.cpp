#include "host/viewer/panels.h"

#include <imgui.h>
#include <imgui_internal.h>  // TempInputIsActive: a slider's typed input is not snapped

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/viewer/marks.h"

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

/// The decimals a slider shows for a step: 0.01 shows two.
int decimalsOf(float step) {
    // The characters after the point are counted: "0.01" has four, less the point's index 1 and
    // one more, which gives 2.
    const std::string text = shortest(step);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

/// The value as its slider shows it: on the step's grid with its decimals, else as it is.
std::string shownValue(const Control& c, double value) {
    const double step = parseNumber(shortest(c.step)).value_or(0.0);
    const bool onGrid = step <= 0.0 || std::fabs(value / step - std::round(value / step)) < 1e-6;
    char text[48];
    if (onGrid)
        std::snprintf(text, sizeof text, "%.*f", decimalsOf(c.step), value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

/// R, K and -: back to the default, a key at the frame shown, the key there deleted.
struct RowButtons {
    bool reset = false, key = false, drop = false;
};

RowButtons rowButtons(const Control& c, const KeyContext& keying) {
    RowButtons pressed;
    const double fallback = static_cast<double>(c.defaultValue);
    ImGui::BeginDisabled(c.value == fallback && c.keys.empty());
    pressed.reset = ImGui::SmallButton("R");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("back to the default, %s", shortest(c.defaultValue).c_str());
    ImGui::SameLine();
    bool keyHere = false;
    for (const Key& k : c.keys) keyHere = keyHere || k.time == keying.time;
    pressed.key = ImGui::SmallButton("K");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("key %s at frame %zu (%s)", c.label.c_str(), keying.frame, interpolationName(keying.interpolation));
    ImGui::SameLine();
    ImGui::BeginDisabled(!keyHere);
    pressed.drop = ImGui::SmallButton("-");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(keyHere ? "delete the key at frame %zu" : "no key at frame %zu", keying.frame);
    ImGui::SameLine();
    return pressed;
}

/// The control's slider `width` wide (or its checkbox), its number left for beside the grab
/// rather than under it. Returns whether it moved, the value it moved to in `value`.
bool slider(const Control& c, double& value, float width) {
    if (c.min == 0.0f && c.max == 1.0f && c.step == 1.0f) {
        bool on = value != 0.0;
        if (!ImGui::Checkbox("##on", &on)) return false;
        value = on ? 1.0 : 0.0;
        return true;
    }
    const double min = sliderMin(c), max = sliderMax(c);
    const ImGuiID id = ImGui::GetID("##value");
    const bool typing = ImGui::TempInputIsActive(id);
    // The frame's own number hidden while it is dragged or shown: it lies under the grab.
    if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::SetNextItemWidth(std::max(40.0f, width));
    bool moved = ImGui::SliderScalar("##value", ImGuiDataType_Double, &value, &min, &max, "%.6g",
                                     ImGuiSliderFlags_NoRoundToFormat);
    if (!typing) ImGui::PopStyleColor();
    if (moved && !ImGui::TempInputIsActive(id)) value = snapToStep(c, value);
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
        ImGui::SetTooltip("range %s to %s, step %s, default %s; ctrl-click to type a value", shortest(c.min).c_str(),
                          shortest(c.max).c_str(), shortest(c.step).c_str(), shortest(c.defaultValue).c_str());
    return moved;
}

/// What a row's buttons or its slider asked for, applied to the table.
bool apply(ControlTable& controls, const Control& c, const RowButtons& pressed, bool moved, double value,
           const KeyContext& keying) {
    const Key key{keying.time, value, keying.interpolation, static_cast<long>(keying.frame)};
    if (pressed.reset) {
        controls.set(c.index, static_cast<double>(c.defaultValue));
    } else if (pressed.drop) {
        controls.dropKey(c.index, keying.time);
    } else if (pressed.key || (moved && !c.keys.empty())) {
        // A keyed control moved by hand keys its new value at the frame shown.
        controls.setKey(c.index, key);
    } else if (moved && value != c.value) {
        controls.set(c.index, value);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool controlPanel(ControlTable& controls, const KeyContext& keying, std::optional<std::int32_t>& picked,
                  bool parameters) {
    // A copy: a row's change must not move the rows under the loop. The plug-in's controls,
    // then, for a directed shot, the host's parameters below them.
    std::vector<Control> rows = controls.controls();
    const std::size_t hostFrom = rows.size();
    if (parameters) rows.insert(rows.end(), controls.parameters().begin(), controls.parameters().end());
    float labelWidth = 0.0f;
    for (const Control& c : rows) labelWidth = std::max(labelWidth, ImGui::CalcTextSize(c.label.c_str()).x);
    const float valueWidth = ImGui::CalcTextSize("-00000.000").x;
    bool any = false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const Control& c = rows[row];
        if (row == hostFrom) {
            ImGui::Separator();
            ImGui::TextUnformatted("Directing");
        }
        ImGui::PushID(c.index);
        const RowButtons pressed = rowButtons(c, keying);
        double value = c.value;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const bool moved = slider(c, value, ImGui::GetContentRegionAvail().x - labelWidth - valueWidth - 2 * spacing);
        markItem("slider:" + c.label);
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - labelWidth - valueWidth - spacing);
        ImGui::TextUnformatted(c.min == 0.0f && c.max == 1.0f && c.step == 1.0f ? (value != 0.0 ? "on" : "off")
                                                                                 : shownValue(c, value).c_str());
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - labelWidth);
        if (ImGui::Selectable(c.label.c_str(), picked == c.index, 0, ImVec2(labelWidth, 0))) picked = c.index;
        markItem("label:" + c.label);
        if (moved || pressed.key || pressed.drop || pressed.reset) picked = c.index;
        any = apply(controls, c, pressed, moved, value, keying) || any;
        ImGui::PopID();
    }
    return any;
}

bool keyWhatDiffers(ControlTable& controls, const KeyContext& keying) {
    bool any = false;
    std::vector<Control> rows = controls.controls();
    rows.insert(rows.end(), controls.parameters().begin(), controls.parameters().end());
    for (const Control& c : rows) {
        const double now = controls.valueAt(c.index, keying.time);
        if (now == static_cast<double>(c.defaultValue)) continue;
        controls.setKey(c.index, Key{keying.time, now, keying.interpolation, static_cast<long>(keying.frame)});
        any = true;
    }
    return any;
}

}  // namespace spring::host
