/*
 * Keeps moving points outside a triangle mesh, which may change shape over time from a point
 * cache. The constructor reads the mesh, winds it outward, numbers its edges and computes normals
 * for faces, edges and corners. For an animated mesh, shapeAt then moves the vertices, refits the
 * tree and recomputes the normals. keepOut only reads that shared state, so shapeAt must have been
 * called for a given time before keepOut is asked about it.
 */
#include "host/direct/collider.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "host/base/host_error.h"
#include "host/direct/scene_files.h"

namespace spring::host {

Collider::Collider(const ColliderDef& def) : name_(def.mesh) {
    TriangleMesh mesh = readMesh(def.mesh);
    std::vector<Vec3> vertices;
    vertices.reserve(mesh.vertices.size());
    for (const auto& v : mesh.vertices) vertices.push_back({v[0], v[1], v[2]});
    // Outward winding: a positive enclosed volume (for an open mesh, what it nearly encloses).
    if (sixTimesVolume(vertices, mesh.triangles) < 0.0)
        for (auto& t : mesh.triangles) std::swap(t[1], t[2]);
    Box box;
    for (const Vec3& v : vertices) box.grow(v);
    // The floor of 1 keeps keepOut's hair from vanishing on a tiny mesh: it is at least 1e-9, and
    // 5e-8 for a diagonal of 50.
    scale_ = std::max(1.0, length(box.max - box.min));
    welded_ = std::move(mesh.welded);
    tree_ = TriangleTree(std::move(vertices), std::move(mesh.triangles));
    // Every edge once, in the order the triangles first name it.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> edges;
    edgesOf_.resize(tree_.triangles().size());
    for (std::size_t k = 0; k < tree_.triangles().size(); ++k) {
        const auto& t = tree_.triangles()[k];
        for (int e = 0; e < 3; ++e) {
            const std::int32_t a = t[static_cast<std::size_t>(e)], b = t[static_cast<std::size_t>((e + 1) % 3)];
            // Smaller index first, since neighbours with the same winding name their shared edge
            // in opposite directions. Triangles (0,1,2) and (2,1,3) get edges 0,1,2 and 1,3,4:
            // edge 1 is shared.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto [at, fresh] = edges.emplace(key, static_cast<std::int32_t>(edges.size()));
            edgesOf_[k][static_cast<std::size_t>(e)] = at->second;
        }
    }
    edgeNormals_.resize(edges.size());
    if (!def.cache.empty()) {
        cache_ = readPointCache(def.cache);
        // shapeAt reads three coordinates for each entry of welded_, so the counts must match.
        if (cache_.count != welded_.size())
            throw HostError("point cache '" + def.cache + "': " + std::to_string(cache_.count) + " points, where mesh '" +
                            def.mesh + "' has " + std::to_string(welded_.size()) + " vertices");
    }
    computeNormals();
}

// Edge and corner normals are left as sums, not unit length. Corners weigh each face by its angle
// there, so that cutting a face into more triangles does not tilt the normal.
void Collider::computeNormals() {
    const std::vector<Vec3>& v = tree_.vertices();
    const auto& triangles = tree_.triangles();
    faceNormals_.assign(triangles.size(), Vec3{});
    vertexNormals_.assign(v.size(), Vec3{});
    // Cleared because the sums below accumulate and shapeAt runs this again; the size stays as the
    // constructor set it.
    std::fill(edgeNormals_.begin(), edgeNormals_.end(), Vec3{});
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const auto& t = triangles[k];
        const Vec3 p[3] = {v[static_cast<std::size_t>(t[0])], v[static_cast<std::size_t>(t[1])],
                           v[static_cast<std::size_t>(t[2])]};
        const Vec3 n = unit(cross(p[1] - p[0], p[2] - p[0]));
        faceNormals_[k] = n;
        for (int c = 0; c < 3; ++c) {
            // Each corner's share, its angle.
            const Vec3 u = unit(p[(c + 1) % 3] - p[c]), w = unit(p[(c + 2) % 3] - p[c]);
            // Rounding can take the dot product just past 1, where acos gives NaN.
            const double angle = std::acos(std::clamp(dot(u, w), -1.0, 1.0));
            vertexNormals_[static_cast<std::size_t>(t[static_cast<std::size_t>(c)])] += n * angle;
            edgeNormals_[static_cast<std::size_t>(edgesOf_[k][static_cast<std::size_t>(c)])] += n;
        }
    }
}

Vec3 Collider::pseudoNormal(const TriangleTree::Nearest& near) const {
    using F = TriangleTree::Feature;
    const auto k = static_cast<std::size_t>(near.triangle);
    const auto& t = tree_.triangles()[k];
    switch (near.feature) {
        case F::face: return faceNormals_[k];
        case F::edgeAB: return edgeNormals_[static_cast<std::size_t>(edgesOf_[k][0])];
        case F::edgeBC: return edgeNormals_[static_cast<std::size_t>(edgesOf_[k][1])];
        case F::edgeCA: return edgeNormals_[static_cast<std::size_t>(edgesOf_[k][2])];
        case F::cornerA: return vertexNormals_[static_cast<std::size_t>(t[0])];
        case F::cornerB: return vertexNormals_[static_cast<std::size_t>(t[1])];
        case F::cornerC: return vertexNormals_[static_cast<std::size_t>(t[2])];
    }
    return faceNormals_[k];
}

void Collider::shapeAt(double t, double fps) {
    // shaped_ marks that a first shape has been set, so shapeTime_ is not compared before it means
    // anything.
    if (!animated() || (shaped_ && shapeTime_ == t)) return;
    shaped_ = true;
    shapeTime_ = t;
    const auto [p0, p1, u] = cache_.between(t, fps);
    moved_ = tree_.vertices();
    for (std::size_t k = 0; k < welded_.size(); ++k) {
        // Cache points welded to the same vertex overwrite each other; the last one counts.
        Vec3& v = moved_[static_cast<std::size_t>(welded_[k])];
        for (int c = 0; c < 3; ++c) {
            const double a = p0[3 * k + static_cast<std::size_t>(c)], b = p1[3 * k + static_cast<std::size_t>(c)];
            v[c] = a + (b - a) * u;
        }
    }
    // The refit comes first, as computeNormals reads the tree's vertices. Edge numbers stay valid
    // because the triangles do not change.
    tree_.refit(moved_);
    computeNormals();
}

// Moves `b` in place and returns whether it did; `normal` is written only then, and holds the last
// surface met.
bool Collider::keepOut(const Vec3& start, Vec3& b, double thickness, Vec3& normal) const {
    bool touched = false;
    Vec3 a = start;
    // Just outside a surface met: a hair off it, so that the path on from there does not
    // find the same face again.
    const double hair = 1e-9 * scale_;
    for (int k = 0; k < 4; ++k) {
        const TriangleTree::Hit hit = tree_.firstEntry(a, b);
        if (hit.triangle < 0) break;
        const Vec3& n = faceNormals_[static_cast<std::size_t>(hit.triangle)];
        const Vec3 q = a + (b - a) * hit.t;
        const Vec3 rest = b - q;
        // The part of the path beyond the hit slides along the face. From (0,0,1) to (2,0,-1) over
        // the plane z = 0 with thickness 0.1, q is (1,0,0) and b becomes (2,0,0.1).
        b = (q + n * thickness) + (rest - n * dot(rest, n));
        a = q + n * hair;
        normal = n;
        touched = true;
    }
    // Within the thickness, or gone inside on the way (through a gap, or a surface that moved
    // over it): out to the thickness.
    const double reach = thickness + length(b - start);
    for (int k = 0; k < 2; ++k) {
        // Nothing within reach leaves `b` as it is. The second round handles another surface that
        // the first push brought too near.
        const TriangleTree::Nearest near = tree_.nearest(b, reach * reach);
        if (near.triangle < 0) break;
        const Vec3 away = b - near.point;
        const Vec3 n = unit(pseudoNormal(near));
        const double distance = std::sqrt(near.distanceSquared);
        const bool inside = dot(away, n) < 0.0;
        if (!inside && distance >= thickness) break;
        // From inside, `away` points deeper in, and at distance 0 it has no direction, so the
        // normal serves for both.
        const Vec3 out = inside || distance == 0.0 ? n : away * (1.0 / distance);
        const Vec3 target = near.point + out * thickness;
        // Out of one face, not into another.
        if (!inside && tree_.firstEntry(b, target).triangle >= 0) break;
        b = target;
        normal = out;
        touched = true;
    }
    return touched;
}

}  // namespace spring::host
