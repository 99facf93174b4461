#pragma once
// Wavefront OBJ: the ball at the shot's first frame, with all its particles as vertices in
// particle order (so that a PC2 cache of the same run applies to it as it is), its surface
// wound outward, and the wall and the floor as objects of their own; their colours in the
// materials file beside it (NAME.mtl).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/frames/frame_sink.h"

namespace spring::host {

/// The text of an OBJ file: the object "ball" with the particles at `placed` (x, y, z each,
/// model space) and its `faces`, then each part of `scenery`, each with its material from
/// `materials` (a file name beside it; empty: no materials). `comment` opens the file, one line.
std::string objText(const std::string& comment, const std::string& materials, const std::vector<double>& placed,
                    const std::vector<std::array<std::int32_t, 3>>& faces, const std::vector<SceneryPart>& scenery);
/// The text of the materials file: "ball" and one material a part of `scenery`.
std::string mtlText(const Scenery& scenery);
/// Writes `text` to `path`; throws HostError naming `shownAs`.
void writeText(const std::string& path, const std::string& text, const std::string& shownAs);

/// The table's writer for .obj.
std::unique_ptr<FrameSink> makeObjSink(std::unique_ptr<PendingOutput> output);

}  // namespace spring::host
