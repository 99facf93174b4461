/*
 * Measures how the ball moves and deforms from its particles' positions and velocities, frame by
 * frame, and whether it touches the ground or a drawn box. The constructor reduces the surface's
 * triangles to distinct edges and points, and read compares these with their lengths and extents
 * at rest. The rest shape is taken from frame 0, or from the first frame read if that is another,
 * so frames should be read from the start. markHeldAtWall is a further step over two frames'
 * facts, which uses the near-wall bits that read leaves.
 */
#include "host/session/motion_facts.h"

#include <algorithm>
#include <cmath>

namespace spring::host {

namespace {

/// How near a particle must come to count as touching: a hundredth of the ball's size.
constexpr double touching = 0.02;

// Positions lie in one flat list, three numbers a particle. The indices are not checked here; read
// does that first.
double distance(const std::vector<double>& p, std::int32_t a, std::int32_t b) {
    const auto i = static_cast<std::size_t>(3 * a), j = static_cast<std::size_t>(3 * b);
    return std::sqrt((p[i] - p[j]) * (p[i] - p[j]) + (p[i + 1] - p[j + 1]) * (p[i + 1] - p[j + 1]) +
                     (p[i + 2] - p[j + 2]) * (p[i + 2] - p[j + 2]));
}

using Vec = std::array<double, 3>;

/// The axes, beside the faces' own directions: a squash against a wall that stands square to
/// them flattens the ball along one.
const Vec fixedDirections[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

/// The width of the points across unit direction d.
double widthAcross(const std::vector<double>& p, const Vec& d) {
    double low = INFINITY, high = -INFINITY;
    for (std::size_t k = 0; k + 2 < p.size(); k += 3) {
        const double along = p[k] * d[0] + p[k + 1] * d[1] + p[k + 2] * d[2];
        low = std::min(low, along), high = std::max(high, along);
    }
    return high - low;
}

/// Whether model-space point p lies in the box, or within `margin` of it. The box is placed
/// by turns and moves, so its frame's inverse is the transpose of its turn.
bool inBox(const DrawnBox& box, const double* p, double margin = touching) {
    const auto& m = box.modelview;
    const double d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
    for (int axis = 0; axis < 3; ++axis) {
        // The dot product with a column of the turn gives the distance from the box's corner along
        // that side.
        const double along = m[4 * axis] * d[0] + m[4 * axis + 1] * d[1] + m[4 * axis + 2] * d[2];
        // An extent may be negative: -3 covers -3 to 0. With the touching margin, an extent of 2
        // accepts -0.02 to 2.02.
        const double low = std::min(0.0, box.extent[static_cast<std::size_t>(axis)]);
        const double high = std::max(0.0, box.extent[static_cast<std::size_t>(axis)]);
        if (along < low - margin || along > high + margin) return false;
    }
    return true;
}

}  // namespace

// The least extent is the smallest width across the axes and the face normals, the largest the
// greatest distance between two points. A unit cube gives 1 and the square root of 3. Each pair of
// points is compared, so the cost grows with the square of their number.
Extents extentsOf(const std::vector<double>& p, const std::vector<std::array<std::int32_t, 3>>& faces) {
    Extents extents;
    if (p.size() < 3) return extents;
    extents.least = INFINITY;
    for (const Vec& d : fixedDirections) extents.least = std::min(extents.least, widthAcross(p, d));
    for (const auto& f : faces) {
        const auto a = static_cast<std::size_t>(3 * f[0]), b = static_cast<std::size_t>(3 * f[1]),
                   c = static_cast<std::size_t>(3 * f[2]);
        const Vec u = {p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]};
        const Vec v = {p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]};
        const Vec n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A face squashed to a line or a point has no normal, and dividing by its zero length
        // would give NaN.
        if (length > 0.0) extents.least = std::min(extents.least, widthAcross(p, {n[0] / length, n[1] / length, n[2] / length}));
    }
    double farthest = 0.0;  // squared
    for (std::size_t i = 0; i < p.size(); i += 3)
        for (std::size_t j = i + 3; j < p.size(); j += 3) {
            const double dx = p[i] - p[j], dy = p[i + 1] - p[j + 1], dz = p[i + 2] - p[j + 2];
            farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
        }
    extents.largest = std::sqrt(farthest);
    return extents;
}

// Counts a particle near a box as touching it when it has not moved at all since the frame before.
// This catches a ball held at a distance greater than the touching margin. Frames with different
// particle counts cannot be compared and are left alone.
void markHeldAtWall(const FrameFacts& before, FrameFacts& now) {
    if (now.wall || now.nearWall == 0 || before.placed.size() != now.placed.size()) return;
    for (std::size_t i = 0; i < 32 && 3 * i + 2 < now.placed.size(); ++i) {
        // Bit i stands for particle i, so a mask of 5 tests particles 0 and 2.
        if (!(now.nearWall >> i & 1)) continue;
        const float* a = &before.placed[3 * i];
        const float* b = &now.placed[3 * i];
        // All three coordinates must be equal as stored, so a particle sliding along the wall does
        // not count.
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
            now.wall = true;
            return;
        }
    }
}

MotionFacts::MotionFacts(const std::vector<std::array<std::int32_t, 3>>& surface, std::int32_t centre)
    : centre_(centre) {
    for (const auto& face : surface)
        for (std::size_t e = 0; e < 3; ++e) {
            std::array<std::int32_t, 2> edge = {face[e], face[(e + 1) % 3]};
            // With the lower index first, an edge shared by two faces is stored once: faces
            // (0,1,2) and (2,1,3) give five edges, not six. The range check in read also relies on
            // this order.
            if (edge[0] > edge[1]) std::swap(edge[0], edge[1]);
            if (std::find(edges_.begin(), edges_.end(), edge) == edges_.end()) edges_.push_back(edge);
        }
    for (const auto& face : surface) surface_.insert(surface_.end(), face.begin(), face.end());
    // Sorted and without repeats, so that readExtents can check the whole range by the first and
    // last index alone.
    std::sort(surface_.begin(), surface_.end());
    surface_.erase(std::unique(surface_.begin(), surface_.end()), surface_.end());
    // The faces are renumbered to places in surface_, because points_ is packed in that order:
    // with points 2, 5 and 7, face (7,2,5) becomes (2,0,1).
    for (const auto& face : surface) {
        std::array<std::int32_t, 3> own{};
        for (std::size_t k = 0; k < 3; ++k)
            own[k] = static_cast<std::int32_t>(std::lower_bound(surface_.begin(), surface_.end(), face[k]) - surface_.begin());
        faces_.push_back(own);
    }
}

/// The surface's extents against frame 0's; points of it the plug-in does not have leave them
/// unknown.
void MotionFacts::readExtents(const std::vector<double>& placed, std::int32_t count, long frame, FrameFacts& facts) {
    if (surface_.empty() || surface_.front() < 0 || surface_.back() >= count) return;
    points_.clear();
    for (std::int32_t i : surface_) points_.insert(points_.end(), &placed[3 * i], &placed[3 * i] + 3);
    const Extents now = extentsOf(points_, faces_);
    // Frame 0 resets the rest extents, so a new run from the start is measured against its own
    // shape.
    if (frame == 0 || restExtents_.largest == 0.0) restExtents_ = now;
    // A ball 2 wide at rest and 1.5 now reads 0.75.
    if (restExtents_.least > 0.0) facts.least = static_cast<float>(now.least / restExtents_.least);
    if (restExtents_.largest > 0.0) facts.largest = static_cast<float>(now.largest / restExtents_.largest);
}

FrameFacts MotionFacts::read(const ParticleSnapshot& particles, long frame, const std::vector<DrawnBox>& boxes,
                             double ground) {
    const std::int32_t count = particles.count;
    FrameFacts facts;
    // Without particles there is no centre to read, and the clamp below would have its upper bound
    // under its lower.
    if (count == 0) return facts;
    const std::vector<double>& placed = particles.placed;
    const auto c = static_cast<std::size_t>(std::clamp<std::int32_t>(centre_, 0, count - 1));
    facts.centre = {placed[3 * c], placed[3 * c + 1], placed[3 * c + 2]};
    // Each particle has six numbers in the state, and its velocity is the last three.
    const double* v = &particles.state[6 * c + 3];
    facts.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    facts.placed.assign(placed.begin(), placed.end());
    // Must come before reach, which is half the least width at rest and on frame 0 is known only
    // after this call.
    readExtents(placed, count, frame, facts);
    const double reach = restExtents_.least / 2.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const double* u = &particles.state[6 * i + 3];
        // No mass enters the sum: each particle counts as one unit.
        facts.kinetic += 0.5 * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        facts.floor = facts.floor || placed[3 * i + 1] <= ground + touching;
        for (const DrawnBox& box : boxes) {
            facts.wall = facts.wall || inBox(box, &placed[3 * i]);
            // The mask has 32 bits, and a shift beyond them would be undefined, so later particles
            // get no near-wall bit.
            if (i < 32 && reach > 0.0 && inBox(box, &placed[3 * i], reach)) facts.nearWall |= std::uint32_t{1} << i;
        }
    }
    // Edges that index particles the plug-in does not have are left out.
    const bool usable = std::all_of(edges_.begin(), edges_.end(), [count](const auto& e) { return e[1] < count && e[0] >= 0; });
    // The range test covers the edges as a whole: a single one out of range leaves stretch and
    // squash at their starting values for this frame.
    if (usable && !edges_.empty()) {
        if (frame == 0 || rest_.size() != edges_.size()) {
            rest_.clear();
            for (const auto& e : edges_) rest_.push_back(distance(placed, e[0], e[1]));
        }
        for (std::size_t k = 0; k < edges_.size(); ++k)
            if (rest_[k] > 0) {
                const double ratio = distance(placed, edges_[k][0], edges_[k][1]) / rest_[k];
                // An edge of 2 at rest that is now 2.5 has ratio 1.25, a stretch of 0.25; at 1.5
                // the squash is 0.25. The frame keeps the largest of each, so both can be above
                // zero at once.
                facts.stretch = std::max(facts.stretch, ratio - 1.0);
                facts.squash = std::max(facts.squash, 1.0 - ratio);
            }
    }
    return facts;
}

}  // namespace spring::host
