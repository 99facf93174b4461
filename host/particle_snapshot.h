#pragma once
// The ball's particles after a frame, read through the plug-in's extension exports: their
// state in the ball's own frame, the ball's placement, and the positions it places them at.

#include <cstdint>
#include <vector>

#include "host/plugin_loader.h"

namespace spring::host {

struct ParticleSnapshot {
    std::int32_t count = 0;
    std::vector<double> state;  ///< 6 per particle: position x, y, z, velocity x, y, z
    float ballMatrix[16] = {};  ///< column-major, as the plug-in captured it
    std::vector<double> placed; ///< 3 per particle: position through ballMatrix (model space)

    /// Reads the state after the frame just drawn. The plug-in must have the extension;
    /// the buffers are allocated on the first call only, while the count stays the same.
    void capture(const PluginLibrary& plugin);
};

}  // namespace spring::host
