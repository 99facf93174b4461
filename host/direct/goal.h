#pragma once
// The goal shape at any host time: the ball's rest shape carried along the plug-in's own
// flight or left where the ball starts, or a shape a frame from a point cache; moved on by
// the keyed "goal x/y/z". Answered in the ball's own frame, where the particles are.

#include <cstdint>
#include <vector>

#include "host/direct/direct_math.h"
#include "host/direct/directing_def.h"

namespace spring::host {

class Goal {
public:
    Goal() = default;
    /// `def`'s goal for a ball of `count` particles; the shapes of a points goal are read here
    /// (HostError). Its points are the first particles'; a shape must have as many as the ball
    /// has particles or as its surface uses (`surfacePoints`).
    Goal(const GoalDef& def, std::int32_t count, std::int32_t surfacePoints, double fps);

    /// Whether particle i has a goal.
    bool covers(std::int32_t i) const { return i < covered_; }

    /// Every covered particle's goal at host time t, in the ball's frame, for a ball placed in
    /// model space by `place` (its inverse `toBall`), with the rest shape `rest` launched at
    /// `launch` (the ball's frame), moved on by `offset` (model space).
    void at(double t, const Affine& toBall, const std::vector<Vec3>& rest, const Vec3& launch, const Vec3& offset,
            std::vector<Vec3>& out) const;

    GoalPath path() const { return path_; }

private:
    GoalPath path_ = GoalPath::flight;
    PointSequence shapes_;
    std::int32_t covered_ = 0;
    double fps_ = 60.0;
};

}  // namespace spring::host
