#pragma once
// The host's table of the controls the plug-in registered, the values it serves for them,
// and the user's settings: a value for the whole shot, or keys at times (or frames) that the
// value steps, ramps or eases between.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace spring::host {

/// How a key's value goes to the next key's.
enum class Interpolation {
    step,    ///< holds until the next key
    linear,  ///< v0 + (v1 - v0) x (t - t0) / (t1 - t0)
    smooth,  ///< eases out of and into the keys, flat at both: never beyond either value
};

/// One setting as the user gave it: LABEL=VALUE[@KEY[:INTERPOLATION]], LABEL also an index,
/// KEY a host time in seconds or fN, frame N at the shot's rate.
struct Setting {
    std::string text;     ///< as typed, for messages
    std::string key;      ///< label or index
    double value = 0.0;
    double from = -std::numeric_limits<double>::infinity();  ///< the key's host time; -inf: the whole shot
    long frame = -1;      ///< the key as a frame, when given so (fN); `from` once the rate is known
    Interpolation interpolation = Interpolation::step;
    std::string problem;  ///< why the text does not parse; empty when it does
    std::string origin;   ///< where it was given, as messages name it: the option and its text, a file's key
    /// Read from a settings file: two keys at one time in the same file say two things at
    /// once, while a typed one replaces a file's. A mistake in either is an input error.
    bool inFile = false;

    bool keyed() const { return !std::isinf(from) || frame >= 0; }
};

/// "step", "linear" or "smooth".
const char* interpolationName(Interpolation interpolation);
/// A setting as text, as the user gives it: "start x=-3@f30:linear".
std::string settingText(const Setting& setting);

/// A control's key: its value at a time, and how it goes on to the next.
struct Key {
    double time = 0.0;
    double value = 0.0;
    Interpolation interpolation = Interpolation::step;
    long frame = -1;  ///< when it was set at a frame, for writing it back so
};

/// The value of `keys` (ordered by time) at host time `t`: the first key's before it, the
/// last's after it, and between two keys as the first says.
double valueOfKeys(const std::vector<Key>& keys, double t);

/// A registered control and the value the host serves for it; or one of the host's own
/// parameters (`host`), set and keyed the same way but never served to the plug-in.
struct Control {
    std::int32_t index = 0;  ///< the plug-in's; a host parameter's is -1, -2, ... in its order
    std::string label;
    float min = 0, max = 0, step = 0, defaultValue = 0;
    double value = 0.0;  ///< starts at the default, widened; never clamped
    /// Its keys, ordered by time; an untimed setting is a step key before every time. Empty:
    /// `value` holds for the whole shot.
    std::vector<Key> keys;

    /// Whether `v` lies in the range, which is known only as the plug-in's floats: 0.1 is the
    /// minimum 0.1f, not below it.
    bool inRange(double v) const {
        // Beyond the floats (or NaN) lies beyond any float range, and its cast would be undefined.
        if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return false;
        const auto asRegistered = static_cast<float>(v);
        return asRegistered >= min && asRegistered <= max;
    }
    /// Whether `v` is the registered default, as the plug-in's float (a default may lie
    /// outside the range: "back interval" is 0.5 in 1 to 10).
    bool isDefault(double v) const {
        return std::fabs(v) <= std::numeric_limits<float>::max() && static_cast<float>(v) == defaultValue;
    }
    /// Whether it is as registered: no key, and its value the default to the last bit (what
    /// a burn-in, a settings file and a message leave out).
    bool untouched() const { return keys.empty() && value == static_cast<double>(defaultValue); }
};

class ControlTable {
public:
    explicit ControlTable(std::vector<Setting> settings = {});

    /// A registration by the plug-in. The settings that name it take hold at once, at the
    /// time of the last applyAt, so that what init reads already has them. Registering an
    /// index again (a second init) updates its row and keeps its value.
    void add(std::int32_t index, const char* label, float min, float max, float step, float defaultValue);

    /// One of the host's own parameters (host/direct), after the plug-in's controls: the
    /// settings that name it take hold as for a control. Its index is -1 for the first.
    void addParameter(const std::string& label, float min, float max, float step, float defaultValue);

    /// The value served for `index`; 0.0 for an index never registered. Only the plug-in's
    /// controls are served.
    double value(std::int32_t index) const;
    /// Sets a value for the whole shot directly (the viewer's sliders): drops that control's
    /// keys. This and the calls below take a parameter's index too.
    void set(std::int32_t index, double value);
    /// Sets a key of control `index` (replacing one at the same time), or drops the key at
    /// `time`; the value served follows at once.
    void setKey(std::int32_t index, const Key& key);
    void dropKey(std::int32_t index, double time);
    /// The value control `index` has at host time `t`, whatever time the table is at.
    double valueAt(std::int32_t index, double t) const;

    /// Throws InputError for the first setting that does not parse or names no registered
    /// control, naming the label nearest to it. Returns warnings for values outside their
    /// range, other than the control's registered default.
    std::vector<std::string> checkSettings() const;

    /// Gives every control that has settings the value in force at host time `t`: the
    /// latest setting from at or before `t`, else the default.
    void applyAt(double t);

    const std::vector<Control>& controls() const { return controls_; }
    /// The host's parameters, in the order added.
    const std::vector<Control>& parameters() const { return parameters_; }
    /// Parameter k's value at host time `t`, and as served now.
    double parameterAt(std::size_t k, double t) const;
    /// The control or parameter a setting would name with `key` (its label, else its index), or null.
    const Control* control(const std::string& key) const { return resolve(key); }
    /// The plug-in's control `index`, else the host's parameter of that index, or null.
    const Control* withIndex(std::int32_t index) const { return find(index); }
    /// "unknown control 'KEY'; did you mean 'LABEL'? ...", for messages.
    std::string unknownControl(const std::string& key) const;

private:
    /// The plug-in's control `index`, or null.
    Control* served(std::int32_t index);
    const Control* served(std::int32_t index) const;
    /// The plug-in's control `index`, else the host's parameter of that index, or null.
    Control* find(std::int32_t index);
    const Control* find(std::int32_t index) const;
    const Control* resolve(const std::string& key) const;
    void bind(Control& control);
    /// For each setting, the earlier one that keys the same control at the same time in the
    /// same place (typed, or the one file), or settings_.size() when none does.
    std::vector<std::size_t> earlierKeys() const;

    std::vector<Control> controls_;
    std::vector<Control> parameters_;
    std::vector<Setting> settings_;
    double time_ = 0.0;
};

}  // namespace spring::host
