/*
 * Checks the constant tables of the ball against one another: spring pairs, axis ties, pinned
 * vertices and triangles must agree with the positions in ballPoints. Small helpers turn particle
 * indices into points, distances and edges without direction, and the tests walk the tables with
 * them. The vertices of the surface are 0 to 11 and the axis particles start at 13, so reordering
 * one table shows up as a wrong length or a missing edge in another. The tests only read constants
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "model/ball_geometry.h"

using namespace spring;

namespace {

const Vec3d& point(std::int32_t i) { return ballPoints[static_cast<std::size_t>(i)]; }
double distance(std::int32_t a, std::int32_t b) { return (point(a) - point(b)).length(); }
// Puts the smaller index first, so that an edge compares equal from either end: edge(7, 2) and
// edge(2, 7) are both {2, 7}.
std::pair<int, int> edge(int a, int b) { return {std::min(a, b), std::max(a, b)}; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

TEST(BallGeometry, SpringPairsAreEdgesAndSpokes) {
    for (std::size_t k = 0; k < 30; ++k)
        EXPECT_NEAR(distance(springPairs[k][0], springPairs[k][1]), 2 * icoShort, 1e-12) << "pair " << k;
    for (std::size_t k = 30; k < 42; ++k) {
        EXPECT_EQ(springPairs[k][0], centreParticle);
        EXPECT_NEAR(distance(springPairs[k][0], springPairs[k][1]), 1.0, 1e-12) << "spoke " << k;
    }
}

TEST(BallGeometry, AxisTiesLieAtTheirRestLengths) {
    for (std::int32_t g = 0; g < 6; ++g) {
        const AxisTie& tie = axisTies[static_cast<std::size_t>(g)];
        EXPECT_NEAR(point(13 + g).length(), axisReach, 1e-15);
        // The two farther vertices come first in a tie, then the two nearer. For the -y particle a
        // farther one is sqrt(0.85065^2 + (1.70130 - 0.52573)^2) = 1.45106 away.
        EXPECT_NEAR(distance(tie[0], 13 + g), 1.4510592, 5e-8);
        EXPECT_NEAR(distance(tie[1], 13 + g), 1.4510592, 5e-8);
        EXPECT_NEAR(distance(tie[2], 13 + g), 1.0, 5e-8);
        EXPECT_NEAR(distance(tie[3], 13 + g), 1.0, 5e-8);
    }
    // The pinned vertices are the row of the -y axis particle: the four lowest vertices.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(pinnedVertices[k], axisTies[0][k]);
        EXPECT_LT(point(pinnedVertices[k]).y, 0.0);
    }
}

TEST(BallGeometry, FacesCoverTheEdgesAndFaceTheCentre) {
    std::set<std::pair<int, int>> faceEdges, pairEdges;
    for (std::size_t k = 0; k < 20; ++k) {
        const Triangle& t = ballTriangles[k];
        faceEdges.insert(edge(t[0], t[1]));
        faceEdges.insert(edge(t[1], t[2]));
        faceEdges.insert(edge(t[2], t[0]));
        const Vec3d e1 = point(t[0]) - point(t[1]);
        const Vec3d e2 = point(t[1]) - point(t[2]);
        double a[3] = {e1.x, e1.y, e1.z}, b[3] = {e2.x, e2.y, e2.z}, n[3];
        unitCross(a, b, n);
        const Vec3d centroid = (point(t[0]) + point(t[1]) + point(t[2])) / 3;
        // The stored order gives normals that point inwards, towards the centre; outwardFace turns
        // them for the surface test.
        EXPECT_LT(dot(Vec3d(n[0], n[1], n[2]), centroid), 0.0) << "face " << k;
        if (k == 0) {
            EXPECT_NEAR(n[0], 0.0, 1e-12);
            EXPECT_NEAR(n[1], -0.357, 1e-3);
            EXPECT_NEAR(n[2], -0.934, 1e-3);
        }
    }
    for (std::size_t k = 0; k < 30; ++k) pairEdges.insert(edge(springPairs[k][0], springPairs[k][1]));
    // Twenty faces have 60 sides, and two faces share each edge, which leaves the 30 edges of the
    // first 30 pairs.
    EXPECT_EQ(faceEdges, pairEdges);
    EXPECT_EQ(pairEdges.size(), 30u);
    // Inner triangle 20 + k is the centre and pair k, in the pair's order.
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(ballTriangles[20 + k], (Triangle{centreParticle, springPairs[k][0], springPairs[k][1]}));
    }
}

TEST(BallGeometry, OutwardFacesCloseTheSurfaceWoundOneWay) {
    // A closed surface wound one way: each edge is gone along once in each direction.
    std::set<std::pair<int, int>> directed;
    std::array<int, 20> uses{};
    for (std::size_t k = 0; k < static_cast<std::size_t>(surfaceTriangleCount); ++k) {
        const Triangle t = outwardFace(ballTriangles[k]);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_LT(t[c], 12) << "face " << k;
            ++uses[static_cast<std::size_t>(t[c])];
            const std::pair<int, int> along = {t[c], t[(c + 1) % 3]};
            // The insert fails if a neighbour runs along the shared edge in the same direction,
            // which means that one of the two is wound the other way.
            EXPECT_TRUE(directed.insert(along).second) << along.first << "," << along.second;
        }
        const Vec3d n = cross(point(t[1]) - point(t[0]), point(t[2]) - point(t[0]));
        const Vec3d centroid = (point(t[0]) + point(t[1]) + point(t[2])) / 3;
        EXPECT_GT(dot(n, centroid), 0.0) << "face " << k;
    }
    for (const auto& [a, b] : directed) EXPECT_EQ(directed.count({b, a}), 1u) << a << "," << b;
    // Five faces meet at each of the twelve vertices, and nothing else is used.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(uses[static_cast<std::size_t>(i)], i < 12 ? 5 : 0) << i;
}
