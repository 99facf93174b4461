#pragma once
// An output checked by what it is before it may take its name, not by its writer's word:
// ffmpeg exits 0 with an MP4 cut short by a full disk, and a .glb can be written short
// without a complaint. Each check reads the file back and says what is wrong with it, or
// nothing.

#include <cstddef>
#include <string>
#include <vector>

namespace spring::host {

/// Why the MP4 at `path` is not a whole video of `frames` frames: its boxes must fill the
/// file exactly, with a 'moov' whose track holds `frames` samples that lie inside the file.
/// Empty when it is whole.
std::string mp4Problem(const std::string& path, std::size_t frames);

/// Why the GIF at `path` is not a whole animation of `frames` pictures, ending in its
/// trailer at the file's end. Empty when it is whole.
std::string gifProblem(const std::string& path, std::size_t frames);

/// Why `bytes` is not a whole glTF binary: its header's length, its JSON and BIN chunks, each
/// buffer view inside the buffer and each accessor inside its view, finite bounds, and an
/// animation of `keys` keys. Empty when it is whole.
std::string glbProblem(const std::string& bytes, std::size_t keys);

/// Throws HostError unless every coordinate of `placed` (x, y, z a particle) is finite, and
/// with `asFloat` finite as a 32-bit float too: `format` ("a PC2 file") holds no other. The
/// message names the output `shownAs`, the frame and the particle.
void requireFinitePoints(const std::vector<double>& placed, std::size_t frame, const std::string& shownAs,
                         const char* format, bool asFloat = true);

}  // namespace spring::host
