/*
 * Reads the plug-in's particle state and ball matrix into reused buffers, then derives the placed
 * positions from both.
 */
#include "host/particle_snapshot.h"

#include <cstddef>

namespace spring::host {

void ParticleSnapshot::capture(const PluginLibrary& plugin) {
    count = plugin.getParticleState(state.data(), static_cast<std::int32_t>(state.size()));
    // Empty buffers or a changed count need a second read: 10 particles take 60 doubles of state,
    // 30 of placed.
    if (state.size() != 6 * static_cast<std::size_t>(count)) {
        state.assign(6 * static_cast<std::size_t>(count), 0.0);
        placed.assign(3 * static_cast<std::size_t>(count), 0.0);
        plugin.getParticleState(state.data(), static_cast<std::int32_t>(state.size()));
    }
    plugin.getBallMatrix(ballMatrix);
    const float* m = ballMatrix;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const double x = state[6 * i], y = state[6 * i + 1], z = state[6 * i + 2];
        // Column-major: y's placed coordinate (r = 1) uses m[1], m[5], m[9] and translation m[13].
        for (std::size_t r = 0; r < 3; ++r)
            placed[3 * i + r] = double(m[r]) * x + double(m[4 + r]) * y + double(m[8 + r]) * z + double(m[12 + r]);
    }
}

}  // namespace spring::host
