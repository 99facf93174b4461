#pragma once
// What a frame says of the motion, for plots, ghosts and reviews: where the ball's centre is
// and how fast it goes, its energy, how far its surface stretches and squashes, whether it
// touches the wall or the floor, and where every particle is. Read from the particles after
// the frame's redraw and the boxes the plug-in drew.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/drawing_record.h"
#include "host/session/particle_snapshot.h"

namespace spring::host {

/// The ball's centre among the particles the plug-in hands out (docs/interface.md: 0 to 11
/// the surface, 12 the centre).
constexpr std::int32_t centreParticle = 12;

struct FrameFacts {
    std::array<double, 3> centre{};  ///< the centre particle in model space
    double speed = 0.0;              ///< of the centre
    double kinetic = 0.0;            ///< the particles' energy of motion, one unit of mass each
    double stretch = 0.0;            ///< the largest of the surface's edges against its length at frame 0, less 1
    double squash = 0.0;             ///< 1 less the shortest of them against its length at frame 0
    /// The surface's least extent (its thinnest width across) against frame 0's: below 1 as
    /// the ball squashes (the viewer's squash). As plotted: a float, as is the next.
    float least = 1.0f;
    /// The surface's largest extent (the farthest two of its points) against frame 0's: above
    /// 1 as it stretches (the viewer's stretch).
    float largest = 1.0f;
    // The flags side by side: a long shot holds a million of these.
    bool wall = false;               ///< a particle at or inside a box the plug-in drew, or held at it
    bool floor = false;              ///< a particle at or below the ground
    bool collider = false;           ///< a directed shot's surface touched a collider in the frame's steps
    /// The particles (the first 32) within half the ball's size of a box the plug-in drew, a
    /// bit each: those held there count as touching it (markHeldAtWall).
    std::uint32_t nearWall = 0;
    std::vector<float> placed;       ///< every particle in model space, x, y, z
    double goal = 0.0;               ///< the farthest a particle is from its goal; 0 without one acting
};

/// A squash stops the particles that meet the wall short of the box the plug-in draws: a
/// particle near a box that has not moved since the frame `before` is held against it, and
/// `now` touches the wall.
void markHeldAtWall(const FrameFacts& before, FrameFacts& now);

/// The least and the largest extent of `points` (x, y, z each, model space): their thinnest
/// width across the axes or across any of `faces` (triangles of point indices, in whose planes
/// a point set is thinnest), and the distance of the farthest two.
struct Extents {
    double least = 0.0, largest = 0.0;
};
Extents extentsOf(const std::vector<double>& points, const std::vector<std::array<std::int32_t, 3>>& faces);

/// Reads FrameFacts of one shot's frames, one after another from frame 0, from the particles.
class MotionFacts {
public:
    /// `surface`: the ball's triangles as getBallMesh gives them (empty: no stretch); the
    /// ball's centre is particle `centre` (clamped to the particles).
    explicit MotionFacts(const std::vector<std::array<std::int32_t, 3>>& surface, std::int32_t centre = centreParticle);
    /// Frame `frame` of the shot from its particles, the boxes drawn in it and the ground's
    /// height. The surface's lengths at rest are taken from frame 0's.
    FrameFacts read(const ParticleSnapshot& particles, long frame, const std::vector<DrawnBox>& boxes, double ground);

private:
    void readExtents(const std::vector<double>& placed, std::int32_t count, long frame, FrameFacts& facts);

    std::int32_t centre_;
    std::vector<std::array<std::int32_t, 2>> edges_;  ///< of the surface, each once
    std::vector<double> rest_;                       ///< each edge's length at frame 0
    std::vector<std::int32_t> surface_;               ///< the particles the surface uses
    std::vector<std::array<std::int32_t, 3>> faces_;  ///< on the surface's own points, in surface_'s order
    std::vector<double> points_;                      ///< theirs, a frame's
    Extents restExtents_;                             ///< at frame 0
};

}  // namespace spring::host
