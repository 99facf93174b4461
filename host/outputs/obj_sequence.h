#pragma once
// An OBJ sequence, for applications that import a mesh a frame: the ball of every frame as
// frame_00000.obj, frame_00001.obj, ... (numbered from the shot's start frame) in one
// directory, each with all the particles as vertices in particle order. Nothing else goes
// in: the folder is replaced whole and holds frames only, so the ball's material and the
// wall and the floor, which do not move, are left to the single .obj or the .glb.

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The table's writer for a directory of OBJ meshes, a frame a file.
std::unique_ptr<FrameSink> makeObjSequenceSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
