#include "host/shot/frame_facts.h"

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"
#include "host/direct/director.h"
#include "host/gl/stage.h"
#include "host/session/plugin_guard.h"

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

std::vector<std::array<std::int32_t, 3>> ballSurface(const PluginLibrary& plugin) {
    if (!plugin.getBallMesh || !plugin.getParticleState) return {};
    try {
        return readBallMesh(plugin, particleCount(plugin));
    } catch (const HostError&) {
        return {};  // what reads the motion does without it
    }
}

FactReader::FactReader(const PluginLibrary& plugin, std::int32_t centre) : plugin_(plugin), centre_(centre) {
    for (const auto& face : ballSurface(plugin))
        for (std::size_t e = 0; e < 3; ++e) {
            std::array<std::int32_t, 2> edge = {face[e], face[(e + 1) % 3]};
            if (edge[0] > edge[1]) std::swap(edge[0], edge[1]);
            if (std::find(edges_.begin(), edges_.end(), edge) == edges_.end()) edges_.push_back(edge);
        }
}

FrameFacts FactReader::read(long frame, const Drawing& drawing, Director* director, double time) {
    if (!plugin_.getParticleState || !plugin_.getBallMatrix) return {};
    snapshot_.capture(plugin_, frame);
    const std::int32_t count = snapshot_.count;
    FrameFacts facts;
    if (count == 0) return facts;
    const std::vector<double>& placed = snapshot_.placed;
    const auto c = static_cast<std::size_t>(std::clamp<std::int32_t>(centre_, 0, count - 1));
    facts.centre = {placed[3 * c], placed[3 * c + 1], placed[3 * c + 2]};
    const double* v = &snapshot_.state[6 * c + 3];
    facts.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    facts.placed.assign(placed.begin(), placed.end());
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const double* u = &snapshot_.state[6 * i + 3];
        facts.kinetic += 0.5 * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        facts.floor = facts.floor || placed[3 * i + 1] <= groundY + touching;
        for (const DrawnBox& box : drawing.boxes) facts.wall = facts.wall || inBox(box, &placed[3 * i]);
    }
    // Edges that index particles the plug-in does not have are left out.
    const bool usable = std::all_of(edges_.begin(), edges_.end(), [count](const auto& e) { return e[1] < count && e[0] >= 0; });
    if (usable && !edges_.empty()) {
        if (frame == 0 || rest_.size() != edges_.size()) {
            rest_.clear();
            for (const auto& e : edges_) rest_.push_back(distance(placed, e[0], e[1]));
        }
        for (std::size_t k = 0; k < edges_.size(); ++k)
            if (rest_[k] > 0) facts.stretch = std::max(facts.stretch, distance(placed, edges_[k][0], edges_[k][1]) / rest_[k] - 1.0);
    }
    if (director) {
        facts.collider = director->takeContact();
        const std::vector<Vec3> goal = director->goalInModel(time, snapshot_.ballMatrix);
        for (std::size_t i = 0; i < goal.size() && i < static_cast<std::size_t>(count); ++i)
            facts.goal = std::max(facts.goal, length(goal[i] - Vec3{placed[3 * i], placed[3 * i + 1], placed[3 * i + 2]}));
    }
    return facts;
}

}  // namespace spring::host
