/*
 * Builds a binary tree of bounding boxes over a triangle mesh and answers nearest-point and
 * path-entry queries by walking it. The constructor stores the mesh and build() permutes order_,
 * so each leaf is a run of triangle numbers in it while triangles_ keeps its own order. Both
 * queries walk nodes_ from index 0 with a local stack and skip boxes that cannot beat the best
 * answer so far. refit() recomputes the boxes for moved vertices and leaves order_ and the links
 * between nodes as they are.
 */
#include "host/direct/triangle_tree.h"

#include <algorithm>

namespace spring::host {

namespace {

constexpr std::int32_t leafSize = 4;

}  // namespace

TriangleTree::TriangleTree(std::vector<Vec3> vertices, std::vector<Triangle> triangles)
    : vertices_(std::move(vertices)), triangles_(std::move(triangles)) {
    // Reads the member, since the parameter `vertices` has been moved from by now.
    const std::vector<Vec3>& v = vertices_;
    // An empty mesh leaves nodes_ empty, which both queries test before they touch the root.
    if (triangles_.empty()) return;
    std::vector<Vec3> centroids(triangles_.size());
    for (std::size_t k = 0; k < triangles_.size(); ++k) {
        const Triangle& t = triangles_[k];
        const Vec3 sum = (v[static_cast<std::size_t>(t[0])] + v[static_cast<std::size_t>(t[1])]) + v[static_cast<std::size_t>(t[2])];
        centroids[k] = sum * (1.0 / 3.0);
    }
    order_.resize(triangles_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = static_cast<std::int32_t>(k);
    // Only a starting guess: ten triangles reserve 6 nodes but split 5+5, then 2+3 twice, into 7.
    // nodes_ may therefore still reallocate during build().
    nodes_.reserve(2 * triangles_.size() / leafSize + 1);
    build(0, static_cast<std::int32_t>(order_.size()), centroids);
}

// Encloses whole triangles, not their centroids, so the boxes of sibling nodes may overlap.
Box TriangleTree::boxOf(std::int32_t first, std::int32_t count) const {
    Box box;
    for (std::int32_t k = first; k < first + count; ++k)
        for (std::int32_t v : triangles_[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])])
            box.grow(vertices_[static_cast<std::size_t>(v)]);
    return box;
}

// Appends the node for order_[first, last) before its children and returns its index. A parent
// thus has a lower index than its children, which refit() relies on.
std::int32_t TriangleTree::build(std::int32_t first, std::int32_t last, const std::vector<Vec3>& centroids) {
    const auto at = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    // Indexed afresh at each use: the recursive calls below append to nodes_, and a reference held
    // across them could dangle.
    nodes_[static_cast<std::size_t>(at)].box = boxOf(first, last - first);
    if (last - first <= leafSize) {
        nodes_[static_cast<std::size_t>(at)].first = first;
        nodes_[static_cast<std::size_t>(at)].count = last - first;
        return at;
    }
    Box spread;
    for (std::int32_t k = first; k < last; ++k) spread.grow(centroids[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])]);
    int axis = 0;
    // The strict comparison keeps the lower axis when two spreads are equal.
    for (int k = 1; k < 3; ++k)
        if (spread.max[k] - spread.min[k] > spread.max[axis] - spread.min[axis]) axis = k;
    // A total order, so that any sort gives the same tree.
    std::sort(order_.begin() + first, order_.begin() + last, [&](std::int32_t a, std::int32_t b) {
        const double ca = centroids[static_cast<std::size_t>(a)][axis], cb = centroids[static_cast<std::size_t>(b)][axis];
        return ca < cb || (ca == cb && a < b);
    });
    // Split by count, not by position, so even coincident centroids divide evenly. More than four
    // triangles always leave at least two on each side (five give 2 and 3), hence no leaf is empty
    // and count 0 can mark an inner node.
    const std::int32_t middle = first + (last - first) / 2;
    const std::int32_t left = build(first, middle, centroids);
    const std::int32_t right = build(middle, last, centroids);
    nodes_[static_cast<std::size_t>(at)].left = left;
    nodes_[static_cast<std::size_t>(at)].right = right;
    return at;
}

// Needs a vertex for every index the triangles use. The split chosen at construction stays, so a
// strongly deformed mesh gets looser, overlapping boxes: queries visit more nodes but still find
// the right answer.
void TriangleTree::refit(const std::vector<Vec3>& vertices) {
    vertices_ = vertices;
    // Children come after their parents: from the back, every child is refitted first.
    for (std::size_t k = nodes_.size(); k-- > 0;) {
        Node& node = nodes_[k];
        if (node.count > 0) {
            node.box = boxOf(node.first, node.count);
        } else {
            node.box = nodes_[static_cast<std::size_t>(node.left)].box;
            node.box.grow(nodes_[static_cast<std::size_t>(node.right)].box);
        }
    }
}

Vec3 nearestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, TriangleTree::Feature& feature) {
    using F = TriangleTree::Feature;
    // By the regions of the triangle's plane, corners first, then edges, then the face.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    // The comma operator sets the feature first, then returns the corner.
    if (d1 <= 0.0 && d2 <= 0.0) return feature = F::cornerA, a;
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    // d4 - d3 is bc·bp, so p lies beyond b along ab and not towards c.
    if (d3 >= 0.0 && d4 <= d3) return feature = F::cornerB, b;
    // Proportional to c's barycentric weight; zero or less puts p's projection on ab or on its far
    // side from c.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        // d1 - d3 equals |ab|². With a (0,0,0), b (4,0,0), c (0,4,0) and p (1,-2,0), d1 = 4 and d3
        // = -12, so v = 4/16 and the point is (1,0,0).
        const double v = d1 / (d1 - d3);
        return feature = F::edgeAB, a + ab * v;
    }
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return feature = F::cornerC, c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double w = d2 / (d2 - d6);
        return feature = F::edgeCA, a + ac * w;
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return feature = F::edgeBC, b + (c - b) * w;
    }
    // The weights are scaled to sum to one; a's share is implied, as the point is built from a.
    const double denominator = 1.0 / ((va + vb) + vc);
    const double v = vb * denominator, w = vc * denominator;
    feature = F::face;
    return (a + ab * v) + ac * w;
}

TriangleTree::Nearest TriangleTree::nearest(const Vec3& p, double limitSquared) const {
    Nearest best;
    // The limit acts as the first best distance, so when nothing is found this field holds the
    // limit while triangle stays -1.
    best.distanceSquared = limitSquared;
    if (nodes_.empty() || nodes_.front().box.distanceSquared(p) > limitSquared) return best;
    // Expanding a node removes one entry and adds two, so the stack grows by one a level, and
    // halving keeps the levels near 30 even for 2^31 triangles.
    std::int32_t stack[64];
    int depth = 0;
    stack[depth++] = 0;
    const std::vector<Vec3>& v = vertices_;
    while (depth > 0) {
        const Node& node = nodes_[static_cast<std::size_t>(stack[--depth])];
        // Tested again on popping, as best may have shrunk since the push. An equal distance is
        // still walked, because that box may hold a lower-numbered triangle.
        if (node.box.distanceSquared(p) > best.distanceSquared) continue;
        if (node.count > 0) {
            for (std::int32_t k = node.first; k < node.first + node.count; ++k) {
                const std::int32_t number = order_[static_cast<std::size_t>(k)];
                const Triangle& t = triangles_[static_cast<std::size_t>(number)];
                Feature feature;
                const Vec3 q = nearestOnTriangle(p, v[static_cast<std::size_t>(t[0])], v[static_cast<std::size_t>(t[1])],
                                                 v[static_cast<std::size_t>(t[2])], feature);
                const double d = lengthSquared(p - q);
                // Of two as near, the lower-numbered: the answer does not hang on the walk.
                if (d < best.distanceSquared || (d == best.distanceSquared && best.triangle >= 0 && number < best.triangle) ||
                    (d == best.distanceSquared && best.triangle < 0)) {
                    best = Nearest{number, q, d, feature};
                }
            }
            continue;
        }
        // The nearer child last, so that it is walked first.
        const Node& l = nodes_[static_cast<std::size_t>(node.left)];
        const Node& r = nodes_[static_cast<std::size_t>(node.right)];
        const bool leftNearer = l.box.distanceSquared(p) <= r.box.distanceSquared(p);
        if (depth + 2 > 64) continue;  // deeper than any tree of a mesh that fits in memory
        stack[depth++] = leftNearer ? node.right : node.left;
        stack[depth++] = leftNearer ? node.left : node.right;
    }
    return best;
}

namespace {

/// Where the path a + t d, t in [lo, hi], runs through the box, narrowed; false if it misses.
bool throughBox(const Box& box, const Vec3& a, const Vec3& d, double lo, double hi) {
    for (int k = 0; k < 3; ++k) {
        // Parallel to this pair of faces: dividing would give infinities or NaN, so only the
        // start's position counts.
        if (d[k] == 0.0) {
            if (a[k] < box.min[k] || a[k] > box.max[k]) return false;
            continue;
        }
        double t0 = (box.min[k] - a[k]) / d[k], t1 = (box.max[k] - a[k]) / d[k];
        // A negative direction meets the max face first.
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        // Touching at a single t counts as a hit, which flat boxes of axis-aligned triangles need.
        if (lo > hi) return false;
    }
    return true;
}

}  // namespace

TriangleTree::Hit TriangleTree::firstEntry(const Vec3& a, const Vec3& b) const {
    Hit best;
    if (nodes_.empty()) return best;
    // Left unnormalised, so that t is a fraction of the path.
    const Vec3 d = b - a;
    // The end of the path still of interest: it drops to each accepted hit, and boxes beyond it
    // are skipped.
    double hi = 1.0;
    std::int32_t stack[64];
    int depth = 0;
    stack[depth++] = 0;
    const std::vector<Vec3>& v = vertices_;
    while (depth > 0) {
        const Node& node = nodes_[static_cast<std::size_t>(stack[--depth])];
        if (!throughBox(node.box, a, d, 0.0, hi)) continue;
        if (node.count > 0) {
            for (std::int32_t k = node.first; k < node.first + node.count; ++k) {
                const std::int32_t number = order_[static_cast<std::size_t>(k)];
                const Triangle& t = triangles_[static_cast<std::size_t>(number)];
                const Vec3& p0 = v[static_cast<std::size_t>(t[0])];
                const Vec3 e1 = v[static_cast<std::size_t>(t[1])] - p0, e2 = v[static_cast<std::size_t>(t[2])] - p0;
                // From the front only: the path runs against the winding's normal.
                if (!(dot(d, cross(e1, e2)) < 0.0)) continue;
                // Solves a + at·d = p0 + u·e1 + w·e2 by Cramer's rule. For p0 (0,0,0), e1 (1,0,0),
                // e2 (0,1,0) and a path from (0.25,0.25,1) to (0.25,0.25,-1), det = 2, u = w =
                // 0.25 and at = 0.5.
                const Vec3 s = cross(d, e2);
                const double det = dot(e1, s);
                // det is the negated facing product computed another way, so rounding could still
                // make it zero.
                if (det == 0.0) continue;
                const Vec3 o = a - p0;
                const double u = dot(o, s) / det;
                if (u < 0.0 || u > 1.0) continue;
                const Vec3 q = cross(o, e1);
                const double w = dot(d, q) / det;
                if (w < 0.0 || u + w > 1.0) continue;
                const double at = dot(e2, q) / det;
                if (at < 0.0 || at > hi) continue;
                // At an equal t the lower number wins, as where a path crosses an edge shared by
                // two triangles. The test for no triangle yet admits a hit exactly at the path's
                // end, where at equals the initial hi.
                if (at < hi || best.triangle < 0 || number < best.triangle) {
                    hi = at;
                    best = Hit{number, at};
                }
            }
            continue;
        }
        if (depth + 2 > 64) continue;
        stack[depth++] = node.right;
        stack[depth++] = node.left;
    }
    return best;
}

}  // namespace spring::host
