#pragma once
// A bounding-volume tree over a mesh's triangles, the director's own: built in a fixed order
// (a median split along the widest axis of the centroids, ties broken by triangle number), so
// that every query walks the same nodes and returns the same bits on every run and compiler.
// It answers the two questions a collider asks: the nearest point of the surface, and where a
// particle's path first enters it.

#include <array>
#include <cstdint>
#include <vector>

#include "host/direct/direct_math.h"

namespace spring::host {

class TriangleTree {
public:
    using Triangle = std::array<std::int32_t, 3>;

    /// Where a point's nearest surface point lies on its triangle: inside it, on an edge
    /// (ab, bc, ca) or at a corner (a, b, c).
    enum class Feature : std::uint8_t { face, edgeAB, edgeBC, edgeCA, cornerA, cornerB, cornerC };
    struct Nearest {
        std::int32_t triangle = -1;  ///< -1: none within the limit
        Vec3 point;
        double distanceSquared = 0.0;
        Feature feature = Feature::face;
    };
    struct Hit {
        std::int32_t triangle = -1;  ///< -1: no crossing
        double t = 0.0;              ///< along the path, 0 at its start and 1 at its end
    };

    TriangleTree() = default;
    /// Over `triangles` of `vertices` as they stand (both kept).
    TriangleTree(std::vector<Vec3> vertices, std::vector<Triangle> triangles);

    /// The vertices moved to `vertices` (as many) and the boxes made again around them, same
    /// triangles, same tree: for a mesh that moves vertex by vertex.
    void refit(const std::vector<Vec3>& vertices);

    /// The nearest point of the surface to p no farther than sqrt(limitSquared).
    Nearest nearest(const Vec3& p, double limitSquared) const;
    /// The first point at which the path from a to b passes through a triangle from its front
    /// (the side its winding faces, counter-clockwise seen from there), t in [0, 1].
    Hit firstEntry(const Vec3& a, const Vec3& b) const;

    const Box& bounds() const { return nodes_.empty() ? empty_ : nodes_.front().box; }
    const std::vector<Triangle>& triangles() const { return triangles_; }
    const std::vector<Vec3>& vertices() const { return vertices_; }

private:
    struct Node {
        Box box;
        std::int32_t first = 0, count = 0;  ///< a leaf's triangles in order_; count 0: inner
        std::int32_t left = 0, right = 0;   ///< an inner node's children
    };
    std::int32_t build(std::int32_t first, std::int32_t last, const std::vector<Vec3>& centroids);
    Box boxOf(std::int32_t first, std::int32_t count) const;

    std::vector<Vec3> vertices_;
    std::vector<Triangle> triangles_;
    std::vector<std::int32_t> order_;  ///< triangle numbers, leaf by leaf
    std::vector<Node> nodes_;          ///< the root first
    Box empty_;
};

/// The nearest point of triangle abc to p and where on it it lies.
Vec3 nearestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, TriangleTree::Feature& feature);

}  // namespace spring::host
