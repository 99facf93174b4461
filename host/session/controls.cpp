/*
 * Keeps a table of the plug-in's controls and the host's own parameters, and works out the value
 * each has at a given time. A registration matches the user's settings to the new row and turns
 * them into sorted keys; applyAt then moves the table's time and refreshes the rows that have
 * keys. Registrations and key edits evaluate at that same stored time, so a change shows at once.
 * checkSettings looks settings up among the rows registered so far, so it belongs after the
 * registrations. Lookups for the plug-in see its own controls alone, while the editing calls reach
 * the parameters too, through negative indices.
 */
#include "host/session/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "host/base/host_error.h"
#include "host/base/nearest_name.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

// The keys outrank the stored value, which for a keyed control is just the result at the table's
// last time.
double controlValueAt(const Control& control, double t) {
    return control.keys.empty() ? control.value : valueOfKeys(control.keys, t);
}

std::string timeText(double t) { return std::isinf(t) ? "the whole shot" : shortest(t) + " s"; }

}  // namespace

const char* interpolationName(Interpolation interpolation) {
    return interpolation == Interpolation::linear ? "linear" : interpolation == Interpolation::smooth ? "smooth" : "step";
}

// The frame is tested before the time because a key given as fN may have both once the rate is
// known; written as a frame, it still names that frame at another rate.
std::string settingText(const Setting& s) {
    std::string text = s.key + "=" + shortest(s.value);
    if (s.frame >= 0)
        text += "@f" + std::to_string(s.frame);
    else if (!std::isinf(s.from))
        text += "@" + shortest(s.from);
    // Step is the interpolation a setting has by default, so it is left off.
    if (s.keyed() && s.interpolation != Interpolation::step) text += std::string(":") + interpolationName(s.interpolation);
    return text;
}

// The keys must be sorted by time and not empty, since front() is read without a check;
// controlValueAt turns to the plain value when there are none.
double valueOfKeys(const std::vector<Key>& keys, double t) {
    // The last key at or before t.
    const auto after = std::upper_bound(keys.begin(), keys.end(), t, [](double time, const Key& k) { return time < k.time; });
    if (after == keys.begin()) return keys.front().value;
    const Key& key = *(after - 1);
    // A whole-shot value sits at minus infinity, so a ramp from it would have no finite length and
    // u would be NaN; it holds like a step until the next key.
    if (after == keys.end() || key.interpolation == Interpolation::step || std::isinf(key.time)) return key.value;
    // The search leaves key.time <= t < next.time, so the divisions below are by a positive span
    // and u stays from 0 to 1.
    const Key& next = *after;
    // In this order of operations, so that a script can compute the same doubles.
    const double u = (t - key.time) / (next.time - key.time);
    if (key.interpolation == Interpolation::linear)
        return key.value + (next.value - key.value) * (t - key.time) / (next.time - key.time);
    // From 0 at 1 s to 10 at 3 s, t = 1.5 gives u = 0.25: linear yields 2.5, while smooth yields
    // 0.25 x 0.25 x 2.5 = 0.15625 of the way, 1.5625.
    const double eased = u * u * (3.0 - 2.0 * u);
    return key.value + (next.value - key.value) * eased;
}

ControlTable::ControlTable(std::vector<Setting> settings) : settings_(std::move(settings)) {}

// A known index has its label and range rewritten but is not bound again, so keys edited since the
// first registration survive. A new row may move the others in memory, so pointers to controls
// must not be kept across this call.
void ControlTable::add(std::int32_t index, const char* label, float min, float max, float step,
                       float defaultValue) {
    // Looked up among the plug-in's controls alone, so that a negative index from the plug-in
    // cannot overwrite a host parameter.
    Control* control = served(index);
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
        // The index and label must be set by now, since bind finds the row's settings by resolving
        // their keys against the table.
        bind(*control);
    }
    if (!control->keys.empty()) control->value = controlValueAt(*control, time_);
}

void ControlTable::addParameter(const std::string& label, float min, float max, float step, float defaultValue) {
    Control& parameter = parameters_.emplace_back();
    // Taken after the row is appended, so the first parameter gets -1 and the second -2; find
    // reverses this to reach the slot.
    parameter.index = -static_cast<std::int32_t>(parameters_.size());
    parameter.label = label;
    parameter.min = min;
    parameter.max = max;
    parameter.step = step;
    parameter.defaultValue = defaultValue;
    parameter.value = static_cast<double>(defaultValue);
    bind(parameter);
    if (!parameter.keys.empty()) parameter.value = controlValueAt(parameter, time_);
}

// k is not checked and must be below parameters().size().
double ControlTable::parameterAt(std::size_t k, double t) const { return controlValueAt(parameters_[k], t); }

void ControlTable::bind(Control& control) {
    // The settings' keys in the order given, sorted by time; of two at the same time the later
    // given wins (a typed one over a settings file's). Sorted once, so that a long list of
    // keys costs n log n, not a search and an insertion each.
    std::vector<Key> keys;
    // Comparing addresses gives a setting to the one row its key resolves to: of two rows with the
    // same label, the first gets it. Settings that did not parse are passed over here and reported
    // by checkSettings.
    for (const Setting& setting : settings_)
        if (setting.problem.empty() && resolve(setting.key) == &control)
            keys.push_back({setting.from, setting.value, setting.interpolation, setting.frame});
    // The sort must be stable: for a=1@2 and then a=5@2 the order given survives, and the loop
    // below overwrites 1 with 5. Two whole-shot values merge likewise, as their infinite times
    // compare equal.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    control.keys.clear();
    for (const Key& key : keys) {
        if (!control.keys.empty() && control.keys.back().time == key.time)
            control.keys.back() = key;
        else
            control.keys.push_back(key);
    }
}

// Labels come before indices, so a control labelled "12" wins over the one with index 12. A minus
// sign is not a digit, so a parameter can be named by its label but not by its negative index.
const Control* ControlTable::resolve(const std::string& key) const {
    for (const Control& control : controls_)
        if (control.label == key) return &control;
    for (const Control& parameter : parameters_)
        if (parameter.label == key) return &parameter;
    // Nine digits at most keep the number within 32 bits, so stoi below cannot throw.
    if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos || key.size() > 9)
        return nullptr;
    return served(std::stoi(key));
}

Control* ControlTable::served(std::int32_t index) {
    for (Control& control : controls_)
        if (control.index == index) return &control;
    return nullptr;
}

const Control* ControlTable::served(std::int32_t index) const {
    // The cast is sound because the other overload only reads, and the result is const again.
    return const_cast<ControlTable*>(this)->served(index);
}

// A plug-in control with a negative index hides the parameter of that index. The index is widened
// before it is negated, since the lowest 32-bit value has no positive counterpart.
Control* ControlTable::find(std::int32_t index) {
    if (Control* control = served(index)) return control;
    if (index < 0 && static_cast<std::size_t>(-static_cast<std::int64_t>(index)) <= parameters_.size())
        return &parameters_[static_cast<std::size_t>(-static_cast<std::int64_t>(index)) - 1];
    return nullptr;
}

const Control* ControlTable::find(std::int32_t index) const {
    return const_cast<ControlTable*>(this)->find(index);
}

double ControlTable::value(std::int32_t index) const {
    const Control* control = served(index);
    return control ? control->value : 0.0;
}

// The keys have to go, or the next applyAt would put their value back over this one. An unknown
// index is ignored.
void ControlTable::set(std::int32_t index, double value) {
    if (Control* control = find(index)) {
        control->value = value;
        control->keys.clear();
    }
}

void ControlTable::setKey(std::int32_t index, const Key& key) {
    Control* control = find(index);
    if (!control) return;
    // Finds the first key not before the new time: either the one to replace or the place where an
    // insertion keeps the order valueOfKeys needs. Times match only when exactly equal.
    const auto at = std::lower_bound(control->keys.begin(), control->keys.end(), key.time,
                                     [](const Key& k, double time) { return k.time < time; });
    if (at != control->keys.end() && at->time == key.time)
        *at = key;
    else
        control->keys.insert(at, key);
    control->value = controlValueAt(*control, time_);
}

void ControlTable::dropKey(std::int32_t index, double time) {
    Control* control = find(index);
    if (!control) return;
    auto& keys = control->keys;
    keys.erase(std::remove_if(keys.begin(), keys.end(), [time](const Key& k) { return k.time == time; }), keys.end());
    // What is left of a whole-shot value alone is that value again.
    if (keys.size() == 1 && std::isinf(keys.front().time)) control->value = keys.front().value, keys.clear();
    // When the last timed key goes, the value last served stays, now for the whole shot.
    if (!keys.empty()) control->value = controlValueAt(*control, time_);
}

double ControlTable::valueAt(std::int32_t index, double t) const {
    const Control* control = find(index);
    return control ? controlValueAt(*control, t) : 0.0;
}

std::vector<std::size_t> ControlTable::earlierKeys() const {
    // Two keys of one control at one time, both typed or both in the one file, say two things
    // at once; one given on top of the other replaces it. Sorted by what makes two the same,
    // each key's first twin is found in n log n.
    struct Entry {
        bool inFile;
        std::string file;
        const Control* control;
        double time;
        std::size_t index;
    };
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < settings_.size(); ++k) {
        const Setting& s = settings_[k];
        // Repeated whole-shot values are not keyed, so they do not count as twins. NaN times are
        // kept out because they would break the ordering the sort relies on.
        const Control* control = s.problem.empty() && s.keyed() && !std::isnan(s.from) ? resolve(s.key) : nullptr;
        if (!control) continue;
        // Cutting the origin at ": key" leaves the part that keys from one file share; typed
        // settings all get an empty name and so form one group.
        entries.push_back({s.inFile, s.inFile ? s.origin.substr(0, s.origin.find(": key")) : std::string(), control,
                           s.from, k});
    }
    auto order = [](const Entry& a, const Entry& b) {
        return std::tie(a.inFile, a.file, a.control, a.time, a.index) < std::tie(b.inFile, b.file, b.control, b.time, b.index);
    };
    std::sort(entries.begin(), entries.end(), order);
    std::vector<std::size_t> first(settings_.size(), settings_.size());
    for (std::size_t k = 1; k < entries.size(); ++k) {
        const Entry &a = entries[k - 1], &b = entries[k];
        // Twins are neighbours after the sort, in the order given. If settings 2, 5 and 7 agree, 5
        // points to 2, and 7 takes over 5's answer, so both name 2.
        if (a.inFile == b.inFile && a.file == b.file && a.control == b.control && a.time == b.time)
            first[b.index] = first[a.index] < settings_.size() ? first[a.index] : a.index;
    }
    return first;
}

// Settings are checked in the order given, and the first mistake throws.
std::vector<std::string> ControlTable::checkSettings() const {
    std::vector<std::string> warnings;
    const std::vector<std::size_t> twins = earlierKeys();
    for (std::size_t k = 0; k < settings_.size(); ++k) {
        const Setting& setting = settings_[k];
        const std::string& origin = setting.origin;
        auto fail = [](const std::string& message) -> void { throw InputError(message); };
        if (!setting.problem.empty()) fail(origin + ": " + setting.problem);
        if (setting.frame >= 0 && std::isinf(setting.from))
            fail(origin + ": the frame of the key is not known without the shot's rate");
        const Control* control = resolve(setting.key);
        // fail throws, so the control is not null from here on.
        if (!control) fail(origin + ": " + unknownControl(setting.key));
        if (twins[k] < settings_.size())
            fail(origin + ": a second key of '" + control->label + "' at " + timeText(setting.from) + " (the first: " +
                 settings_[twins[k]].origin + ")");
        if (!control->inRange(setting.value) && !control->isDefault(setting.value))
            warnings.push_back("'" + control->label + "' = " + shortest(setting.value) +
                               " lies outside its range " + shortest(control->min) + " to " +
                               shortest(control->max) + "; served as given");
    }
    return warnings;
}

// The time is kept for later registrations and key edits. Rows without keys keep the value they
// were set to.
void ControlTable::applyAt(double t) {
    time_ = t;
    // Pointers, because a list of the vectors themselves would hold copies and the new values
    // would be lost.
    for (std::vector<Control>* list : {&controls_, &parameters_})
        for (Control& control : *list)
            if (!control.keys.empty()) control.value = controlValueAt(control, t);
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
    for (const Control& parameter : parameters_) labels.push_back(parameter.label);
    const bool index = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    // The two numbers are the lowest and highest index, with possible gaps: for controls 1, 2 and
    // 5 it says 1 to 5, though 3 is unknown.
    if (index)
        return "unknown control '" + key + "': the indices are " + std::to_string(low) + " to " + std::to_string(high);
    return "unknown control '" + key + "'; did you mean '" + *nearestName(key, labels, false) +
           "'? ('springhost controls' lists them all)";
}

}  // namespace spring::host
