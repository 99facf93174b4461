#pragma once
// What a frame says of the motion (FrameFacts), read after each redraw of a shot through the
// plug-in's extension exports and what it drew.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/drawing_record.h"
#include "host/session/motion_facts.h"
#include "host/session/particle_snapshot.h"
#include "host/session/plugin_loader.h"

namespace spring::host {

class Director;

/// The surface the plug-in draws, as getBallMesh gives it (readBallMesh's checks); empty
/// without it, without the particles' export, or where the plug-in's mesh does not add up.
std::vector<std::array<std::int32_t, 3>> ballSurface(const PluginLibrary& plugin);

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
    MotionFacts motion_;
    ParticleSnapshot snapshot_;
};

}  // namespace spring::host
