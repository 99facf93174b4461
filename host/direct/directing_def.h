#pragma once
// What a shot needs to direct the ball, as one plain value: where its goal shape comes from,
// how strongly each particle follows it, which particles are pinned to it, and the colliders
// from the user's scene. Filled field by field by a front end (the command line, Python) and
// taken whole by the shot; the host's parameters (directing_parameters.h) say how much of it
// acts at each time.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spring::host {

/// Shapes of the ball's topology, one a sample, in model space: sample s's point i is
/// points[3 (s count + i) + c]. Sample s stands at the shot's frame startFrame + s x
/// sampleRate (a PC2's own fields), frames at the shot's rate.
struct PointSequence {
    std::size_t count = 0;      ///< points a sample
    std::vector<float> points;  ///< samples x count x 3
    double startFrame = 0.0;
    double sampleRate = 1.0;    ///< frames from one sample to the next, above 0

    std::size_t samples() const { return count ? points.size() / (3 * count) : 0; }

    /// The two samples that host time `t` lies between (the first and the last beyond them),
    /// the shot at `fps`, and how far along from the first to the second it lies.
    struct Between {
        const float* first;
        const float* second;
        double along;
    };
    Between between(double t, double fps) const {
        const std::size_t n = samples();
        const double s = std::clamp((t * fps - startFrame) / sampleRate, 0.0, static_cast<double>(n - 1));
        const auto s0 = static_cast<std::size_t>(std::floor(s));
        const std::size_t s1 = std::min(s0 + 1, n - 1);
        return {points.data() + 3 * count * s0, points.data() + 3 * count * s1, s - static_cast<double>(s0)};
    }
};

/// Where the goal shape comes from. Every path is moved on by the keyed "goal x/y/z" (model
/// space, from where the ball starts).
enum class GoalPath {
    flight,  ///< the ball's rest shape carried along the plug-in's own flight, at its launch velocity
    keyed,   ///< the rest shape where the ball starts, moved by "goal x/y/z" alone
    points,  ///< a shape a frame: `file` (a PC2, an OBJ, or a folder of OBJs, one a frame) or `shapes`
};

struct GoalDef {
    GoalPath path = GoalPath::flight;
    std::string file;      ///< for points: read at the shot's start
    PointSequence shapes;  ///< for points without a file (Python's arrays)
};

/// A collider: a mesh of the user's scene (OBJ, glTF or anything assimp reads), placed by its
/// keyed "collider N x/y/z/rotate", and animated by a PC2 of its vertices when one is given.
struct ColliderDef {
    std::string mesh;
    std::string cache;  ///< a PC2 of the mesh's vertices in the order the mesh file lists them; empty: rigid
};

/// A weight for the particles first to last, both included.
struct WeightRange {
    std::int32_t first = 0, last = 0;
    double weight = 1.0;
};

/// How much of the goal each particle takes, 1 for all unless given: a list (a file, or
/// Python's array, particle 0 first), then ranges over it, a later range over an earlier.
struct WeightsDef {
    std::string file;
    std::vector<double> list;
    std::vector<WeightRange> ranges;

    bool given() const { return !file.empty() || !list.empty() || !ranges.empty(); }
};

struct DirectingDef {
    bool goalGiven = false;  ///< a goal was asked for; without one the goal, if any acts, is the flight
    GoalDef goal;
    WeightsDef weights;
    std::vector<std::int32_t> pins;  ///< held on the goal exactly, whatever the weights and the blend
    std::vector<ColliderDef> colliders;
    /// The shot's frames a second: the rate at which point caches play (PC2 frames, an OBJ a frame).
    double fps = 60.0;

    /// Whether anything of it asks for directing (the parameters can ask too).
    bool asked() const { return goalGiven || weights.given() || !pins.empty() || !colliders.empty(); }
};

}  // namespace spring::host
