/*
 * Turns settings typed as LABEL=VALUE[@TIME] into values for the plug-in's controls. Parsing never
 * throws on bad text: it stores the problem in the Setting, and checkSettings() raises it later,
 * when the registered labels can be listed in the message. Each control picks up its settings as a
 * schedule when it is first added, and applyAt() then moves all schedules to a new time. The table
 * remembers that time, so a control added later starts with the right value. checkSettings() has
 * to follow the registration of the controls, or good labels would be reported as unknown.
 */
#include "host/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_error.h"
#include "host/number_format.h"

namespace spring::host {

namespace {

// The last entry whose time is not after t wins, and the default holds before the first. Stopping
// at the first later entry relies on bind()'s sorting. With default 1 and entries 2 from 0 and 3
// from 1.5, t = 1 gives 2 and t = 1.5 gives 3.
double valueAt(const Control& control, double t) {
    double value = static_cast<double>(control.defaultValue);
    for (const auto& [from, v] : control.schedule) {
        if (from > t) break;
        value = v;
    }
    return value;
}

}  // namespace

// Splits at the first '=' and at the last '@' after it, so a label may contain '@' but not '='.
// "Gain = 40 @ 1.5" gives key "Gain", value 40 and time 1.5.
Setting parseSetting(const std::string& text) {
    Setting setting;
    setting.text = text;
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        setting.problem = "expected LABEL=VALUE[@TIME]";
        return setting;
    }
    setting.key = std::string(trimmed(std::string_view(text).substr(0, equals)));
    std::string_view rest = std::string_view(text).substr(equals + 1);
    const auto at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const auto from = parseNumber(trimmed(rest.substr(at + 1)));
        if (!from) {
            setting.problem = "the time after '@' is not a number";
            return setting;
        }
        setting.from = *from;
        rest = rest.substr(0, at);
    }
    const auto value = parseNumber(trimmed(rest));
    if (!value) {
        setting.problem = "the value is not a number";
        return setting;
    }
    setting.value = *value;
    return setting;
}

// The slider's ends stretch to take in a default that lies outside the control's own range.
double sliderMin(const Control& control) { return std::min(control.min, control.defaultValue); }
double sliderMax(const Control& control) { return std::max(control.max, control.defaultValue); }

double snapToStep(const Control& control, double dragged) {
    const double fallback = static_cast<double>(control.defaultValue);
    const std::string stepText = shortest(control.step);
    const double step = parseNumber(stepText).value_or(0.0);
    // Written as a negation so that NaN is caught along with zero and negative steps; the value
    // then stays as dragged.
    if (!(step > 0.0)) return dragged;
    double onGrid = std::round(dragged / step) * step + 0.0;  // + 0.0: no "-0"
    // Rounding to the step's own decimals removes the noise of the multiplication: 3 * 0.1 is
    // 0.30000000000000004 and becomes 0.3. A step printed with an exponent has no decimals to
    // count, so it skips this.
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

// Adding an index again updates its label, range and default but keeps its value and schedule. A
// scheduled control is then evaluated afresh, as its default may have changed.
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
        // Only after the label and index are set, since resolve() matches on both.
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

// Labels come before indices, so a control labelled "2" hides index 2 from settings. Of two
// controls with the same label, the first added gets the setting.
const Control* ControlTable::resolve(const std::string& key) const {
    for (const Control& control : controls_)
        if (control.label == key) return &control;
    // At most nine digits, which always fit an int, so std::stoi below cannot throw.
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

// Dropping the schedule makes the value stick; otherwise the next applyAt() would overwrite it.
void ControlTable::set(std::int32_t index, double value) {
    if (Control* control = find(index)) {
        control->value = value;
        control->schedule.clear();
    }
}

// Throws at the first setting that is malformed or names no control. A value out of range only
// earns a warning and is not clamped.
std::vector<std::string> ControlTable::checkSettings() const {
    std::vector<std::string> warnings;
    for (const Setting& setting : settings_) {
        const std::string origin = setting.origin.empty() ? "--set '" + setting.text + "'" : setting.origin;
        if (!setting.problem.empty()) throw HostError(origin + ": " + setting.problem + "; " + validLabels());
        const Control* control = resolve(setting.key);
        if (!control)
            throw HostError(origin + ": unknown control '" + setting.key + "'; " + validLabels());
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

std::string ControlTable::validLabels() const {
    if (controls_.empty()) return "the plug-in registered no controls";
    std::string text = "valid labels:";
    std::int32_t low = controls_.front().index, high = low;
    for (const Control& control : controls_) {
        text += (&control == &controls_.front() ? " \"" : ", \"") + control.label + "\"";
        low = std::min(low, control.index);
        high = std::max(high, control.index);
    }
    return text + ", or an index " + std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace spring::host
