#pragma once
// A collider of the user's scene: its mesh in its own frame (as the file has it, or as its
// point cache moves it), the tree over its triangles and the normals that tell its outside
// from its inside, and the one thing it does: keep a particle's path out of it.

#include <cstdint>
#include <string>
#include <vector>

#include "host/direct/direct_math.h"
#include "host/direct/directing_def.h"
#include "host/direct/triangle_tree.h"

namespace spring::host {

class Collider {
public:
    /// Reads the mesh and its cache, if any; throws HostError naming the file. A mesh wound
    /// inside out (its enclosed volume negative) is turned the right way.
    explicit Collider(const ColliderDef& def);

    /// The mesh as its cache has it at host time t, frames at `fps` (between two samples, the
    /// line between them; before the first and after the last, those). A rigid one stays.
    void shapeAt(double t, double fps);
    bool animated() const { return cache_.count != 0; }

    /// Keeps the path from a to b, in the collider's own frame, out of its surface and at
    /// least `thickness` outside it: where the path enters the surface, it stops there and
    /// slides along it, `thickness` out; an end within `thickness` of the surface, or inside
    /// it no deeper than the path is long, is put `thickness` out. Returns whether it touched
    /// the surface, with b where it ends and `normal` the surface's outward normal there.
    bool keepOut(const Vec3& a, Vec3& b, double thickness, Vec3& normal) const;

    const TriangleTree& tree() const { return tree_; }
    const std::string& name() const { return name_; }

private:
    void computeNormals();
    /// The outward direction at a nearest point: the face's normal inside a face, else the
    /// edge's or the corner's (angle-weighted), so that inside and outside hold at creases.
    Vec3 pseudoNormal(const TriangleTree::Nearest& near) const;

    std::string name_;
    TriangleTree tree_;
    std::vector<Vec3> faceNormals_, vertexNormals_, edgeNormals_;
    std::vector<std::array<std::int32_t, 3>> edgesOf_;  ///< each triangle's edges ab, bc, ca
    PointSequence cache_;
    std::vector<std::int32_t> welded_;  ///< the file's vertex k is the tree's welded_[k]
    std::vector<Vec3> moved_;           ///< scratch of shapeAt
    double shapeTime_ = 0.0;
    bool shaped_ = false;
    double scale_ = 1.0;                ///< the mesh's size, for its tolerances
};

}  // namespace spring::host
