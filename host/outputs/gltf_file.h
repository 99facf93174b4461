#pragma once
// glTF 2.0 binary (.glb), written through tinygltf: the node "ball", whose mesh's vertex i is
// particle i, animated over every frame of the shot; the wall and the floor as static meshes
// with their colours; the render camera.
//
// The animation is a skin with a joint a particle: vertex i is bound wholly to joint i, and
// joint i's translation keys are particle i's model-space positions, one a frame at the
// frame's host time (plus the start frame's time), interpolated linearly between. Skinning
// keeps the file linear in the shot's length (morph targets would need a weight for every
// target on every key, frames squared) and imports as bones in every common application.

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The table's writer for .glb. A frame whose particles are not finite 32-bit floats fails
/// it, naming the frame and the particle; the file is read back before it may take its name.
std::unique_ptr<FrameSink> makeGltfSink(std::unique_ptr<PendingOutput> output);

/// The animation's key times of a shot whose frames are at `times` (frame n at times[n] +
/// startFrame / fps): finite 32-bit floats that rise from 0 or more, as glTF keys must.
/// Throws a one-line HostError naming `path` otherwise; the table's check before any work.
/// A .glb springhost wrote, read back: its provenance from asset.extras and the particles'
/// places from the joints' keys. Throws HostError.
CacheReading readGltf(const std::string& path);

std::vector<float> gltfKeys(const std::string& path, const std::vector<double>& times, double fps,
                            std::size_t startFrame);

}  // namespace spring::host
