#pragma once
// What a frame says of the motion, for plots and ghosts: where the ball's centre is and how
// fast it goes, its energy, how far its surface stretches, whether it touches the wall or the
// floor, and where every particle is. Read after the frame's redraw through the plug-in's
// extension exports and what it drew.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/drawing_record.h"
#include "host/session/particle_snapshot.h"
#include "host/session/plugin_loader.h"

namespace spring::host {

struct FrameFacts {
    std::array<double, 3> centre{};  ///< the centre particle in model space
    double speed = 0.0;              ///< of the centre
    double kinetic = 0.0;            ///< the particles' energy of motion, one unit of mass each
    /// The surface's least extent (its thinnest width across) against frame 0's: below 1 as
    /// the ball squashes.
    double squash = 1.0;
    /// The surface's largest extent (the farthest two of its points) against frame 0's: above
    /// 1 as it stretches.
    double stretch = 1.0;
    bool wall = false;               ///< a particle at or inside a box the plug-in drew, or held at it
    bool floor = false;              ///< a particle at or below the ground
    /// The particles (the first 64) within half the ball's size of a box the plug-in drew, a
    /// bit each: those held there count as touching it (markHeldAtWall).
    std::uint64_t nearWall = 0;
    std::vector<float> placed;       ///< every particle in model space, x, y, z
};

/// A squash stops the particles that meet the wall short of the box the plug-in draws: a
/// particle near a box that has not moved since the frame `before` is held against it, and
/// `now` touches the wall.
void markHeldAtWall(const FrameFacts& before, FrameFacts& now);

/// The surface the plug-in draws, as getBallMesh gives it (readBallMesh's checks); empty
/// without it, without the particles' export, or where the plug-in's mesh does not add up.
std::vector<std::array<std::int32_t, 3>> ballSurface(const PluginLibrary& plugin);

/// The ball's centre among the particles the plug-in hands out (docs/interface.md: 0 to 11
/// the surface, 12 the centre).
constexpr std::int32_t centreParticle = 12;

/// The least and the largest extent of `points` (x, y, z each, model space): their thinnest
/// width across any of `directions` or across any of `faces` (triangles of point indices,
/// whose planes are where a point set is thinnest), and the distance of the farthest two.
struct Extents {
    double least = 0.0, largest = 0.0;
};
Extents extentsOf(const std::vector<double>& points, const std::vector<std::array<std::int32_t, 3>>& faces);

/// Reads FrameFacts after each redraw of one shot. The plug-in needs getParticleState and
/// getBallMatrix; without getBallMesh the squash and the stretch stay 1.
class FactReader {
public:
    /// The ball's centre is particle `centre` (clamped to the particles).
    explicit FactReader(const PluginLibrary& plugin, std::int32_t centre = centreParticle);
    /// After the redraw of `frame` of the shot, which drew `drawing`. The surface's extents at
    /// rest are taken from frame 0's.
    FrameFacts read(long frame, const Drawing& drawing);

private:
    const PluginLibrary& plugin_;
    std::int32_t centre_;
    ParticleSnapshot snapshot_;
    std::vector<std::array<std::int32_t, 3>> faces_;  ///< of the surface, on its own points
    std::vector<std::int32_t> surface_;               ///< the particles the faces use
    std::vector<double> points_;                      ///< theirs, a frame's
    Extents rest_;                                    ///< at frame 0
};

}  // namespace spring::host
