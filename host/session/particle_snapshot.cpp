/*
 * Reads the plug-in's particles and surface mesh through guarded calls, and refuses a count or an
 * index out of range with a HostError naming the call. Both capture() and readBallMesh() size
 * their storage from a checked count and then have the plug-in fill it. A snapshot keeps its
 * buffers between frames, so a steady count needs one state call instead of two.
 */
#include "host/session/particle_snapshot.h"

#include <cstddef>

#include "host/base/host_error.h"
#include "host/session/plugin_guard.h"

namespace spring::host {

namespace {

std::int32_t checkedCount(const PluginLibrary& plugin, std::int32_t count, long frame) {
    if (count >= 0 && count <= maxParticles) return count;
    throw HostError(pluginFault(plugin.path(), "returned " + std::to_string(count) + " particles", "getParticleState",
                                frame) +
                    "; expected 0 to " + std::to_string(maxParticles));
}

}  // namespace

std::int32_t particleCount(const PluginLibrary& plugin, long frame) {
    return checkedCount(plugin, callPlugin(plugin.path(), "getParticleState", frame, plugin.getParticleState, nullptr, 0),
                        frame);
}

void ParticleSnapshot::capture(const PluginLibrary& plugin, long frame) {
    const std::string& path = plugin.path();
    // The buffer of the last capture goes along with the question. The count is checked before any
    // size is worked out from it, and a refused one leaves the old count standing.
    count = checkedCount(plugin,
                         callPlugin(path, "getParticleState", frame, plugin.getParticleState, state.data(),
                                    static_cast<std::int32_t>(state.size())),
                         frame);
    // A first capture of 20 particles passes no room, gets 20, makes 120 and 60 doubles and asks
    // again; the next finds 120 and skips this.
    if (state.size() != 6 * static_cast<std::size_t>(count)) {
        state.assign(6 * static_cast<std::size_t>(count), 0.0);
        placed.assign(3 * static_cast<std::size_t>(count), 0.0);
        callPlugin(path, "getParticleState", frame, plugin.getParticleState, state.data(),
                   static_cast<std::int32_t>(state.size()));
    }
    callPlugin(path, "getBallMatrix", frame, plugin.getBallMatrix, ballMatrix);
    const float* m = ballMatrix;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const double x = state[6 * i], y = state[6 * i + 1], z = state[6 * i + 2];
        // Column-major, so row r takes every fourth element from m[r]: x becomes m[0]x + m[4]y +
        // m[8]z + m[12].
        for (std::size_t r = 0; r < 3; ++r)
            placed[3 * i + r] = double(m[r]) * x + double(m[4 + r]) * y + double(m[8 + r]) * z + double(m[12 + r]);
    }
}

std::vector<std::array<std::int32_t, 3>> readBallMesh(const PluginLibrary& plugin, std::int32_t particles) {
    constexpr std::int32_t mostFaces = 1 << 20;
    const std::int32_t count = callPlugin(plugin.path(), "getBallMesh", -1, plugin.getBallMesh, nullptr, 0);
    if (count < 1 || count > mostFaces)
        throw HostError(pluginFault(plugin.path(), "returned " + std::to_string(count) + " faces", "getBallMesh", -1) +
                        "; expected 1 to " + std::to_string(mostFaces));
    std::vector<std::int32_t> indices(3 * static_cast<std::size_t>(count));
    // The limit on faces keeps 3 * count, at most 3145728, well within 32 bits.
    callPlugin(plugin.path(), "getBallMesh", -1, plugin.getBallMesh, indices.data(), 3 * count);
    std::vector<std::array<std::int32_t, 3>> faces(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] < 0 || indices[k] >= particles)
            throw HostError(pluginFault(plugin.path(), "gave a face with particle " + std::to_string(indices[k]),
                                        "getBallMesh", -1) +
                            "; it has " + std::to_string(particles));
        // Index 7 of the flat list is corner 1 of face 2.
        faces[k / 3][k % 3] = indices[k];
    }
    return faces;
}

}  // namespace spring::host
