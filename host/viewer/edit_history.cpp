/*
 * Keeps whole copies of the control table on two stacks, one to step back through and one to step
 * forward. An edit pushes the table from before it, and undo and redo move tables between the
 * stacks. The open gesture's number folds a drag's many changes into one step until follow sees it
 * released.
 */
#include "host/viewer/edit_history.h"

#include <cstring>

namespace spring::host {

namespace {

// Unlike ==, this finds a NaN equal to itself and tells 0.0 from -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!sameBits(a[k].time, b[k].time) || !sameBits(a[k].value, b[k].value) ||
            a[k].interpolation != b[k].interpolation || a[k].frame != b[k].frame)
            return false;
    return true;
}

}  // namespace

namespace {

bool sameRows(const std::vector<Control>& x, const std::vector<Control>& y) {
    if (x.size() != y.size()) return false;
    // A control's own value is compared only when it has no keys.
    for (std::size_t k = 0; k < x.size(); ++k)
        if (x[k].index != y[k].index || !sameKeys(x[k].keys, y[k].keys) || (x[k].keys.empty() && !sameBits(x[k].value, y[k].value)))
            return false;
    return true;
}

}  // namespace

bool sameControls(const ControlTable& a, const ControlTable& b) {
    return sameRows(a.controls(), b.controls()) && sameRows(a.parameters(), b.parameters());
}

void EditHistory::changing(const ControlTable& before, unsigned gesture) {
    redo_.clear();
    // Later changes of an open drag add nothing, as the table from before its first change is
    // already kept.
    if (gesture != 0 && gesture == open_) return;
    undo_.push_back(before);
    if (undo_.size() > depth_) undo_.erase(undo_.begin());
    open_ = gesture;
}

void EditHistory::follow(unsigned held, const ControlTable& now) {
    if (open_ == 0 || held == open_) return;
    open_ = 0;
    // A drag that came back to where it started is no step.
    if (!undo_.empty() && sameControls(undo_.back(), now)) undo_.pop_back();
}

ControlTable EditHistory::undo(const ControlTable& now) {
    // Closes the gesture, so that a drag still held starts a new step with its next change.
    open_ = 0;
    ControlTable back = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(now);
    return back;
}

ControlTable EditHistory::redo(const ControlTable& now) {
    open_ = 0;
    ControlTable forward = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(now);
    return forward;
}

}  // namespace spring::host
