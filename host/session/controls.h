#pragma once
// The host's table of the controls the plug-in registered, the values it serves for them,
// and the user's --set changes, each in force from a host time on.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace spring::host {

/// One --set as the user typed it: LABEL=VALUE[@TIME], LABEL also an index.
struct Setting {
    std::string text;     ///< as typed, for messages
    std::string key;      ///< label or index
    double value = 0.0;
    double from = -std::numeric_limits<double>::infinity();  ///< host time; -inf without @TIME
    std::string problem;  ///< why the text does not parse; empty when it does
    std::string origin;   ///< where it was given, for messages; empty: "--set 'TEXT'"
};

/// A registered control and the value the host serves for it.
struct Control {
    std::int32_t index = 0;
    std::string label;
    float min = 0, max = 0, step = 0, defaultValue = 0;
    double value = 0.0;  ///< starts at the default, widened; never clamped
    /// (from, value) of the settings of this control, ordered by time, then as typed.
    std::vector<std::pair<double, double>> schedule;

    /// Whether `v` lies in the range, which is known only as the plug-in's floats: 0.1 is the
    /// minimum 0.1f, not below it.
    bool inRange(double v) const {
        // Beyond the floats (or NaN) lies beyond any float range, and its cast would be undefined.
        if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
        const auto asRegistered = static_cast<float>(v);
        return asRegistered >= min && asRegistered <= max;
    }
};

/// The slider's ends: the control's range, widened to take in its default where that lies
/// outside ("back interval": 0.5 below 1 to 10).
double sliderMin(const Control& control);
double sliderMax(const Control& control);
/// Where a dragged slider lands: the nearest step of the control's grid (the step as the
/// decimal it was typed as: 0.85, not 0.8500000000000001) or its default, whichever is
/// nearer, so that a default off the grid can be dragged back to.
double snapToStep(const Control& control, double dragged);

class ControlTable {
public:
    explicit ControlTable(std::vector<Setting> settings = {});

    /// A registration by the plug-in. The settings that name it take hold at once, at the
    /// time of the last applyAt, so that what init reads already has them. Registering an
    /// index again (a second init) updates its row and keeps its value.
    void add(std::int32_t index, const char* label, float min, float max, float step, float defaultValue);

    /// The value served for `index`; 0.0 for an index never registered.
    double value(std::int32_t index) const;
    /// Sets a value directly (the viewer's sliders) and drops that control's settings.
    void set(std::int32_t index, double value);

    /// Throws for the first setting that does not parse or names no registered control,
    /// naming the label nearest to it: UsageError for one typed on the command line, else
    /// HostError. Returns warnings for values outside their range.
    std::vector<std::string> checkSettings() const;

    /// Gives every control that has settings the value in force at host time `t`: the
    /// latest setting from at or before `t`, else the default.
    void applyAt(double t);

    const std::vector<Control>& controls() const { return controls_; }
    /// The control a --set would name with `key` (its label, else its index), or null.
    const Control* control(const std::string& key) const { return resolve(key); }
    /// "unknown control 'KEY'; did you mean 'LABEL'? ...", for messages.
    std::string unknownControl(const std::string& key) const;

private:
    Control* find(std::int32_t index);
    const Control* find(std::int32_t index) const;
    const Control* resolve(const std::string& key) const;
    void bind(Control& control);

    std::vector<Control> controls_;
    std::vector<Setting> settings_;
    double time_ = 0.0;
};

}  // namespace spring::host
