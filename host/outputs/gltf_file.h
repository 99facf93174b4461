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

#include "host/outputs/frame_sink.h"

namespace spring::host {

/// The table's writer for .glb. Its begin() refuses, with a one-line HostError, a shot
/// whose key times do not rise from 0 or more (glTF animation keys must).
std::unique_ptr<FrameSink> makeGltfSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
