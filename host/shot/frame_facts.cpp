#include "host/shot/frame_facts.h"

#include "host/base/host_error.h"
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

FrameFacts FactReader::read(long frame, const Drawing& drawing) {
    if (!plugin_.getParticleState || !plugin_.getBallMatrix) return {};
    snapshot_.capture(plugin_, frame);
    return motion_.read(snapshot_, frame, drawing.boxes, groundY);
}

}  // namespace spring::host
