#include "host/session/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

double valueAt(const Control& control, double t) {
    double value = static_cast<double>(control.defaultValue);
    for (const auto& [from, v] : control.schedule) {
        if (from > t) break;
        value = v;
    }
    return value;
}

}  // namespace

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

ControlTable::ControlTable(std::vector<Setting> settings) : settings_(std::move(settings)) {}

void ControlTable::add(std::int32_t index, const char* label, float min, float max, float step,
                       float defaultValue) {
    Control* control = find(index);
    const bool fresh = control == nullptr;
    if (fresh) control = &controls_.emplace_back();
    control->index = index;
    control->label = label ? label : "";
    control->min = min;
    control->max = max;
    control->step = step;
    control->defaultValue = defaultValue;
    if (fresh) {
        control->value = static_cast<double>(defaultValue);
        bind(*control);
    }
    if (!control->schedule.empty()) control->value = valueAt(*control, time_);
}

void ControlTable::bind(Control& control) {
    control.schedule.clear();
    for (const Setting& setting : settings_)
        if (setting.problem.empty() && resolve(setting.key) == &control)
            control.schedule.emplace_back(setting.from, setting.value);
    // Stable: of two settings from the same time the later one typed wins.
    std::stable_sort(control.schedule.begin(), control.schedule.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const Control* ControlTable::resolve(const std::string& key) const {
    for (const Control& control : controls_)
        if (control.label == key) return &control;
    if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos || key.size() > 9)
        return nullptr;
    return find(std::stoi(key));
}

Control* ControlTable::find(std::int32_t index) {
    for (Control& control : controls_)
        if (control.index == index) return &control;
    return nullptr;
}

const Control* ControlTable::find(std::int32_t index) const {
    return const_cast<ControlTable*>(this)->find(index);
}

double ControlTable::value(std::int32_t index) const {
    const Control* control = find(index);
    return control ? control->value : 0.0;
}

void ControlTable::set(std::int32_t index, double value) {
    if (Control* control = find(index)) {
        control->value = value;
        control->schedule.clear();
    }
}

std::vector<std::string> ControlTable::checkSettings() const {
    std::vector<std::string> warnings;
    for (const Setting& setting : settings_) {
        const bool typed = setting.origin.empty();
        const std::string origin = typed ? "--set '" + setting.text + "'" : setting.origin;
        // What was typed on the command line is a usage error; a file's content is not.
        auto fail = [typed](const std::string& message) -> void {
            if (typed) throw UsageError(message);
            throw HostError(message);
        };
        if (!setting.problem.empty()) fail(origin + ": " + setting.problem);
        const Control* control = resolve(setting.key);
        if (!control) fail(origin + ": " + unknownControl(setting.key));
        if (!control->inRange(setting.value))
            warnings.push_back("'" + control->label + "' = " + shortest(setting.value) +
                               " lies outside its range " + shortest(control->min) + " to " +
                               shortest(control->max) + "; served as given");
    }
    return warnings;
}

void ControlTable::applyAt(double t) {
    time_ = t;
    for (Control& control : controls_)
        if (!control.schedule.empty()) control.value = valueAt(control, t);
}

std::string ControlTable::unknownControl(const std::string& key) const {
    if (controls_.empty()) return "unknown control '" + key + "': the plug-in registered no controls";
    std::int32_t low = controls_.front().index, high = low;
    std::vector<std::string> labels;
    for (const Control& control : controls_) {
        low = std::min(low, control.index);
        high = std::max(high, control.index);
        labels.push_back(control.label);
    }
    const bool index = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    if (index)
        return "unknown control '" + key + "': the indices are " + std::to_string(low) + " to " + std::to_string(high);
    return "unknown control '" + key + "'; did you mean '" + *nearestName(key, labels, false) +
           "'? ('springhost controls' lists them all)";
}

}  // namespace spring::host
