#pragma once
// A USD layer as text (.usda): the whole shot as a point cache on the ball's mesh, for
// pipelines that hand soft bodies between applications.
//
// The stage is y up, one model unit a metre, its time codes the shot's frames at the shot's
// rate (frame n at time code start frame + n; a shot of times given one by one keeps them,
// time code start frame + time x rate). /World/ball is a Mesh whose point i is particle i,
// with the faces of getBallMesh; its points, velocities and extent are sampled at every
// frame. /World/wall and /World/floor are as drawn, each in its colour, and /World/camera
// is the render camera. The layer's customLayerData keeps the shot's provenance.

#include <memory>
#include <string>
#include <vector>

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The table's writer for .usda. A frame whose particles are not finite 32-bit floats
/// fails it, naming the frame and the particle.
std::unique_ptr<FrameSink> makeUsdSink(std::unique_ptr<PendingOutput> output);

/// Refuses, naming `path`, frame times that do not rise: a time code holds one sample.
void usdTimes(const std::string& path, const std::vector<double>& times, double fps, std::size_t startFrame);

/// A .usda springhost wrote, read back: its provenance from customLayerData and the ball's
/// points and velocities at every time code. Throws HostError.
CacheReading readUsd(const std::string& path);

}  // namespace spring::host
