/*
 * Turns each redraw of a shot into its facts: the particles and the ball's matrix are captured
 * into a snapshot, MotionFacts measures them against the surface read at construction, and a
 * director, when given, adds its contact and the goal's distance.
 */
#include "host/shot/frame_facts.h"

#include <algorithm>

#include "host/base/host_error.h"
#include "host/direct/director.h"
#include "host/gl/stage.h"

namespace spring::host {

std::vector<std::array<std::int32_t, 3>> ballSurface(const PluginLibrary& plugin) {
    if (!plugin.getBallMesh || !plugin.getParticleState) return {};
    try {
        return readBallMesh(plugin, particleCount(plugin));
    } catch (const HostError&) {
        return {};  // what reads the motion does without it
    }
}

FactReader::FactReader(const PluginLibrary& plugin, std::int32_t centre)
    : plugin_(plugin), motion_(ballSurface(plugin), centre) {}

FrameFacts FactReader::read(long frame, const Drawing& drawing, Director* director, double time) {
    if (!plugin_.getParticleState || !plugin_.getBallMatrix) return {};
    snapshot_.capture(plugin_, frame);
    FrameFacts facts = motion_.read(snapshot_, frame, drawing.boxes, groundY);
    if (director) {
        facts.collider = director->takeContact();
        const std::vector<double>& placed = snapshot_.placed;
        const std::vector<Vec3> goal = director->goalInModel(time, snapshot_.ballMatrix);
        // The largest distance of any particle from its goal point. With 7 values placed and 3
        // goal points, only i = 0 and 1 are read, as 3 * 2 + 2 is past the end.
        for (std::size_t i = 0; i < goal.size() && 3 * i + 2 < placed.size(); ++i)
            facts.goal = std::max(facts.goal, length(goal[i] - Vec3{placed[3 * i], placed[3 * i + 1], placed[3 * i + 2]}));
    }
    return facts;
}

}  // namespace spring::host
