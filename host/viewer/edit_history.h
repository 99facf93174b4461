#pragma once
// Undo and redo of the controls' edits: every change of a value or a key is a step, the
// table as it stood before it kept whole, so that stepping back restores it exactly. The
// changes of one gesture (a slider or a key dragged) make one step.

#include <cstddef>
#include <vector>

#include "host/session/controls.h"

namespace spring::host {

/// Whether two tables serve the same values: every control's value and keys alike, bit for bit.
bool sameControls(const ControlTable& a, const ControlTable& b);

class EditHistory {
public:
    /// Keeps the `depth` latest steps.
    explicit EditHistory(std::size_t depth = 256) : depth_(depth) {}

    /// The table `before` is about to change. `gesture` names the drag it is part of: every
    /// change of one open gesture makes one step (0: a change of its own). What can be
    /// redone is dropped.
    void changing(const ControlTable& before, unsigned gesture);
    /// The gesture that the panels hold now (0: none): a step's gesture that is no longer held
    /// is closed, and dropped when it changed nothing of `now`.
    void follow(unsigned held, const ControlTable& now);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    /// The table to go back to from `now`, which becomes the step redone; needs canUndo().
    ControlTable undo(const ControlTable& now);
    /// The table to go forward to from `now`; needs canRedo().
    ControlTable redo(const ControlTable& now);
    std::size_t steps() const { return undo_.size(); }

private:
    std::size_t depth_;
    std::vector<ControlTable> undo_, redo_;
    unsigned open_ = 0;  ///< the gesture of the latest step, while it is held
};

}  // namespace spring::host
