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

class Director;

struct FrameFacts {
    std::array<double, 3> centre{};  ///< the centre particle in model space
    double speed = 0.0;              ///< of the centre
    double kinetic = 0.0;            ///< the particles' energy of motion, one unit of mass each
    double stretch = 0.0;            ///< the largest of the surface's edges against its length at frame 0, less 1
    bool wall = false;               ///< a particle at or inside a box the plug-in drew
    bool floor = false;              ///< a particle at or below the ground
    std::vector<float> placed;       ///< every particle in model space, x, y, z
    bool collider = false;           ///< the directed shot's surface touched a collider in the frame's steps
    double goal = 0.0;               ///< the farthest a particle is from its goal; 0 without one acting
};

/// The surface the plug-in draws, as getBallMesh gives it (readBallMesh's checks); empty
/// without it, without the particles' export, or where the plug-in's mesh does not add up.
std::vector<std::array<std::int32_t, 3>> ballSurface(const PluginLibrary& plugin);

/// The ball's centre among the particles the plug-in hands out (docs/interface.md: 0 to 11
/// the surface, 12 the centre).
constexpr std::int32_t centreParticle = 12;

/// Reads FrameFacts after each redraw of one shot. The plug-in needs getParticleState and
/// getBallMatrix; without getBallMesh the stretch stays 0.
class FactReader {
public:
    /// The ball's centre is particle `centre` (clamped to the particles).
    explicit FactReader(const PluginLibrary& plugin, std::int32_t centre = centreParticle);
    /// After the redraw of `frame` of the shot, which drew `drawing`. The surface's lengths at
    /// rest are taken from frame 0's. With the shot's `director`, the frame's host time `time`
    /// places its goal.
    FrameFacts read(long frame, const Drawing& drawing, Director* director = nullptr, double time = 0.0);

private:
    const PluginLibrary& plugin_;
    std::int32_t centre_;
    ParticleSnapshot snapshot_;
    std::vector<std::array<std::int32_t, 2>> edges_;  ///< of the surface, each once
    std::vector<double> rest_;                       ///< each edge's length at frame 0
};

}  // namespace spring::host
