/*
 * Gives each covered particle its target point at a host time, in the ball's frame. The
 * constructor settles the source once: a points goal loads and checks its shapes there, while the
 * other paths store none. at() then either shifts the rest shape it is handed or blends two
 * samples of the stored shapes. It changes no member, so times can be asked for in any order.
 */
#include "host/direct/goal.h"

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"
#include "host/direct/scene_files.h"

namespace spring::host {

Goal::Goal(const GoalDef& def, std::int32_t count, std::int32_t surfacePoints, double fps)
    : path_(def.path), covered_(count), fps_(fps) {
    if (path_ != GoalPath::points) return;
    shapes_ = def.file.empty() ? def.shapes : readPointSequence(def.file);
    const std::string source = def.file.empty() ? "the goal's shapes" : "goal '" + def.file + "'";
    if (shapes_.samples() == 0 || shapes_.points.size() != 3 * shapes_.count * shapes_.samples())
        throw HostError(source + ": no shape");
    if (shapes_.count != static_cast<std::size_t>(count) && shapes_.count != static_cast<std::size_t>(surfacePoints))
        throw HostError(source + ": " + std::to_string(shapes_.count) + " points a shape, where the ball has " +
                        std::to_string(count) + " particles, " + std::to_string(surfacePoints) + " on its surface");
    // The negated comparison refuses a NaN rate too, which a plain "<= 0" would let through.
    if (!(shapes_.sampleRate > 0) || !std::isfinite(shapes_.sampleRate) || !std::isfinite(shapes_.startFrame))
        throw HostError(source + ": its start frame and sample rate must be finite, the rate above 0");
    for (float c : shapes_.points)
        if (!std::isfinite(c)) throw HostError(source + ": a point is not finite");
    // Lowers the count when the shapes hold surface points only: particles from this index on then
    // have no goal, which covers() reports.
    covered_ = static_cast<std::int32_t>(shapes_.count);
}

void Goal::at(double t, const Affine& toBall, const std::vector<Vec3>& rest, const Vec3& launch, const Vec3& offset,
              std::vector<Vec3>& out) const {
    out.resize(static_cast<std::size_t>(covered_));
    if (path_ != GoalPath::points) {
        // The offset turned into the ball's frame once; the rest shape rides on it exactly.
        const Vec3 moved = toBall.rotate(offset);
        const Vec3 flown = path_ == GoalPath::flight ? launch * t : Vec3{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (rest[i] + flown) + moved;
        return;
    }
    const auto [p0, p1, u] = shapes_.between(t, fps_);
    for (std::size_t i = 0; i < out.size(); ++i) {
        Vec3 p;
        for (int c = 0; c < 3; ++c) {
            const double a = p0[3 * i + static_cast<std::size_t>(c)], b = p1[3 * i + static_cast<std::size_t>(c)];
            // On a sample exactly its own bits: the goal's points read back as they were given.
            p[c] = u == 0.0 ? a : a + (b - a) * u;
        }
        // The offset is in model space, so it is added before the full transform; the other paths
        // start in the ball's frame and only rotate it.
        out[i] = toBall(p + offset);
    }
}

}  // namespace spring::host
