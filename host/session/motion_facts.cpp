#include "host/session/motion_facts.h"

#include <algorithm>
#include <cmath>

namespace spring::host {

namespace {

/// How near a particle must come to count as touching: a hundredth of the ball's size.
constexpr double touching = 0.02;

double distance(const std::vector<double>& p, std::int32_t a, std::int32_t b) {
    const auto i = static_cast<std::size_t>(3 * a), j = static_cast<std::size_t>(3 * b);
    return std::sqrt((p[i] - p[j]) * (p[i] - p[j]) + (p[i + 1] - p[j + 1]) * (p[i + 1] - p[j + 1]) +
                     (p[i + 2] - p[j + 2]) * (p[i + 2] - p[j + 2]));
}

/// Whether model-space point p lies in the box, or within `touching` of it. The box is placed
/// by turns and moves, so its frame's inverse is the transpose of its turn.
bool inBox(const DrawnBox& box, const double* p) {
    const auto& m = box.modelview;
    const double d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
    for (int axis = 0; axis < 3; ++axis) {
        const double along = m[4 * axis] * d[0] + m[4 * axis + 1] * d[1] + m[4 * axis + 2] * d[2];
        const double low = std::min(0.0, box.extent[static_cast<std::size_t>(axis)]);
        const double high = std::max(0.0, box.extent[static_cast<std::size_t>(axis)]);
        if (along < low - touching || along > high + touching) return false;
    }
    return true;
}

}  // namespace

MotionFacts::MotionFacts(const std::vector<std::array<std::int32_t, 3>>& surface, std::int32_t centre)
    : centre_(centre) {
    for (const auto& face : surface)
        for (std::size_t e = 0; e < 3; ++e) {
            std::array<std::int32_t, 2> edge = {face[e], face[(e + 1) % 3]};
            if (edge[0] > edge[1]) std::swap(edge[0], edge[1]);
            if (std::find(edges_.begin(), edges_.end(), edge) == edges_.end()) edges_.push_back(edge);
        }
}

FrameFacts MotionFacts::read(const ParticleSnapshot& particles, long frame, const std::vector<DrawnBox>& boxes,
                             double ground) {
    const std::int32_t count = particles.count;
    FrameFacts facts;
    if (count == 0) return facts;
    const std::vector<double>& placed = particles.placed;
    const auto c = static_cast<std::size_t>(std::clamp<std::int32_t>(centre_, 0, count - 1));
    facts.centre = {placed[3 * c], placed[3 * c + 1], placed[3 * c + 2]};
    const double* v = &particles.state[6 * c + 3];
    facts.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    facts.placed.assign(placed.begin(), placed.end());
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const double* u = &particles.state[6 * i + 3];
        facts.kinetic += 0.5 * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        facts.floor = facts.floor || placed[3 * i + 1] <= ground + touching;
        for (const DrawnBox& box : boxes) facts.wall = facts.wall || inBox(box, &placed[3 * i]);
    }
    // Edges that index particles the plug-in does not have are left out.
    const bool usable = std::all_of(edges_.begin(), edges_.end(), [count](const auto& e) { return e[1] < count && e[0] >= 0; });
    if (usable && !edges_.empty()) {
        if (frame == 0 || rest_.size() != edges_.size()) {
            rest_.clear();
            for (const auto& e : edges_) rest_.push_back(distance(placed, e[0], e[1]));
        }
        for (std::size_t k = 0; k < edges_.size(); ++k)
            if (rest_[k] > 0) {
                const double ratio = distance(placed, edges_[k][0], edges_[k][1]) / rest_[k];
                facts.stretch = std::max(facts.stretch, ratio - 1.0);
                facts.squash = std::max(facts.squash, 1.0 - ratio);
            }
    }
    return facts;
}

}  // namespace spring::host
