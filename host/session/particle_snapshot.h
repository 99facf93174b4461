#pragma once
// The ball's particles after a frame, read through the plug-in's extension exports: their
// state in the ball's own frame, the ball's placement, and the positions it places them at.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/plugin_loader.h"

namespace spring::host {

struct ParticleSnapshot {
    std::int32_t count = 0;
    std::vector<double> state;  ///< 6 per particle: position x, y, z, velocity x, y, z
    float ballMatrix[16] = {};  ///< column-major, as the plug-in captured it
    std::vector<double> placed; ///< 3 per particle: position through ballMatrix (model space)

    /// Reads the state after the frame just drawn (`frame` of the shot, for messages). The
    /// plug-in must have the extension; the buffers are allocated on the first call only,
    /// while the count stays the same. Throws HostError for a count no host could hold.
    void capture(const PluginLibrary& plugin, long frame = -1);
};

/// More than the host takes from a plug-in (the ball has 20).
constexpr std::int32_t maxParticles = 1000000;

/// The plug-in's particle count, as getParticleState returns it, checked (`frame` as for
/// capture). Throws HostError.
std::int32_t particleCount(const PluginLibrary& plugin, long frame = -1);

/// The ball's surface as the plug-in's getBallMesh gives it: triangles of particle indices,
/// counter-clockwise seen from outside, each index checked against its `particles`
/// particles. The plug-in must have the export. Throws HostError.
std::vector<std::array<std::int32_t, 3>> readBallMesh(const PluginLibrary& plugin, std::int32_t particles);

}  // namespace spring::host
