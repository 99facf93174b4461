#pragma once
// The files a director reads: meshes of the user's scene (its colliders), point caches and
// OBJ sequences of the ball's topology (its goal, a collider's motion) and particle weights.
// Every reader throws a one-line HostError naming the file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/direct/directing_def.h"

namespace spring::host {

/// A triangle mesh: positions welded (one vertex per distinct position, in the order they
/// first appear), triangles as the file winds them.
struct TriangleMesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
    /// The file's own vertex k is vertices[welded[k]]: how a point cache of the file's vertices
    /// moves the welded ones.
    std::vector<std::int32_t> welded;
};

/// An OBJ (its v and f lines, polygons fanned, in the file's vertex order) or, through assimp,
/// anything else it reads (glTF, ...), every node's meshes placed by its transforms. Refuses a
/// file with no triangles or with a coordinate that is not finite.
TriangleMesh readMesh(const std::string& path);

/// A PC2 point cache. Refuses a malformed header, a size that does not add up, a point that
/// is not finite.
PointSequence readPointCache(const std::string& path);
/// The v lines of an OBJ, one sample; of a folder, every .obj in it in the order of their
/// names, one sample each, all with as many points.
PointSequence readObjPoints(const std::string& path);
/// A PC2, or OBJ points, by the path.
PointSequence readPointSequence(const std::string& path);

/// Numbers apart by white space or commas, particle 0 first.
std::vector<double> readWeights(const std::string& path);

}  // namespace spring::host
