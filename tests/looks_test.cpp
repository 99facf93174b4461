// The host's looks on top of the plug-in's drawing: the jelly ball's surface and its shading,
// the layers, the burn-in, the cameras that keep the ball in view, and the contact sheet's
// tiles. The surface and the framing are tried in-process; the rest through springhost as a
// user runs it, its frames read back and measured against the particles of its own trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "host/values/value_text.h"
#include "host/gl/camera.h"
#include "host/looks/ball_surface.h"
#include "host/looks/burn_in.h"
#include "host/looks/framing.h"
#include "tests/host_run.h"
#include "tests/picture.h"

using namespace spring::testing;
using namespace spring::host;
namespace fs = std::filesystem;

namespace {

using Point = std::array<double, 3>;
using Pixel = std::array<double, 2>;

/// A regular icosahedron of circumradius 1, its faces counter-clockwise seen from outside.
struct Icosahedron {
    std::vector<Point> points;
    std::vector<MeshFace> faces;
    // The twelve corners are the cyclic arrangements of (±1, ±t, 0) with t the golden ratio. They
    // lie at distance s = sqrt(1 + t²) from the origin, so dividing by s puts them on the unit
    // sphere, which the roundness check of the surface test relies on.
    Icosahedron() {
        const double t = (1.0 + std::sqrt(5.0)) / 2.0, s = std::sqrt(1.0 + t * t);
        const double raw[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        for (const auto& p : raw) points.push_back({p[0] / s, p[1] / s, p[2] / s});
        // The winding matters twice: BallSurface wants neighbouring faces wound alike, and the
        // surface test takes cross(b - a, c - a) as the outward normal. Face {0, 11, 5}, for
        // example, gives a normal along (-1, 1, 1), away from the origin. Swapping two indices of
        // a face breaks both.
        faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    }
};

// Gives x, y, z of point 0, then of point 1, and so on: the packed layout of doubles that
// BallSurface::update is handed through data().
std::vector<double> flat(const std::vector<Point>& points) {
    std::vector<double> out;
    for (const Point& p : points) out.insert(out.end(), p.begin(), p.end());
    return out;
}

double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// For the edges of a counter-clockwise face this points outward. Its length is twice the face's
// area, so callers divide by it where they need a distance.
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// One surface object is updated with several shapes in turn, so the test also shows that nothing
// of an earlier update stays behind in the positions.
TEST(LooksSurface, PassesThroughTheParticlesAndBulgesPastTheFlatFaces) {
    const Icosahedron ball;
    ASSERT_EQ(BallSurface::problemWith(ball.faces), "");
    BallSurface surface(ball.faces, BallSurface::levelsFor(ball.faces.size()));
    // The list holds three indices a triangle. A level splits a triangle into four, so two levels
    // make 16 out of each of the 20 faces: 960 indices. This also pins what levelsFor answers for
    // 20 faces.
    EXPECT_EQ(surface.triangles().size(), 3u * 20 * 16);  // two levels
    // Squashed along x to a fifth and moved: the surface follows.
    for (const double squash : {1.0, 0.2}) {
        SCOPED_TRACE(squash);
        std::vector<Point> particles = ball.points;
        // The squash factor has to stay positive: a negative one would mirror the ball, turn the
        // face normals inward and so reverse the sign of the distances measured below.
        for (Point& p : particles) p = {p[0] * squash + 3.0, p[1] - 1.0, p[2]};
        surface.update(flat(particles).data());
        const std::vector<float>& at = surface.positions();
        // The first twelve points of the refined surface are the particles themselves, in their
        // own order; the points made by subdivision come after them. Positions are floats, hence
        // the cast before comparing.
        for (std::size_t i = 0; i < 12; ++i)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(at[3 * i + c], static_cast<float>(particles[i][c]));
        // Every point outside the flat faces or on them: beyond the plane of one face at least.
        double deepest = 0.0;
        for (std::size_t v = 0; v < surface.points(); ++v) {
            const Point p = {at[3 * v], at[3 * v + 1], at[3 * v + 2]};
            // The largest signed distance from the planes of the faces. The flat ball is convex,
            // so a point within it is behind all twenty planes and gets a negative value, while a
            // point beyond one plane is positive whatever the others say.
            double outside = -INFINITY;
            for (const MeshFace& f : ball.faces) {
                const Point a = particles[f[0]];
                const Point n = cross(minus(particles[f[1]], a), minus(particles[f[2]], a));
                outside = std::max(outside, dot(minus(p, a), n) / std::sqrt(dot(n, n)));
            }
            // Starts at 0 and keeps just the worst point below the flat faces. The limit of -1e-5
            // leaves room for float rounding, since the squashed ball is moved to x = 3, where
            // neighbouring floats are about 2e-7 apart.
            deepest = std::min(deepest, outside);
        }
        EXPECT_GT(deepest, -1e-5);
    }
    // At rest it is round: within a few hundredths of the sphere through the particles, its
    // normals outward and unit.
    surface.update(flat(ball.points).data());
    // The ball is centred on the origin here, so p itself is the outward direction and dot(n, p) /
    // |p| is the cosine between it and the normal. Above 0.95 means within about 18 degrees.
    for (std::size_t v = 0; v < surface.points(); ++v) {
        const Point p = {surface.positions()[3 * v], surface.positions()[3 * v + 1], surface.positions()[3 * v + 2]};
        const Point n = {surface.normals()[3 * v], surface.normals()[3 * v + 1], surface.normals()[3 * v + 2]};
        EXPECT_NEAR(std::sqrt(dot(p, p)), 1.0, 0.06) << v;
        EXPECT_NEAR(dot(n, n), 1.0, 1e-6);
        EXPECT_GT(dot(n, p) / std::sqrt(dot(p, p)), 0.95) << v;
    }
}

TEST(LooksSurface, TakesOnlyAClosedSurfaceWoundOneWay) {
    // In a closed surface wound one way an edge is run once in each direction: 0 to 2 in the first
    // face, 2 to 0 in the last. The broken meshes below are made from this one by upsetting a
    // single rule at a time.
    const std::vector<MeshFace> tetrahedron = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    const std::vector<MeshFace> octahedron = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                              {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::vector<MeshFace> pinched = tetrahedron;  // two tetrahedra sharing particle 0
    // Moves particles 1, 2, 3 to 4, 5, 6 and leaves 0 shared. The edges still pair up correctly,
    // so what is wrong is just that the faces around particle 0 form two separate rings.
    for (const MeshFace& f : tetrahedron) pinched.push_back({f[0] ? f[0] + 3 : 0, f[1] ? f[1] + 3 : 0, f[2] ? f[2] + 3 : 0});
    std::vector<MeshFace> twice = tetrahedron;
    twice.push_back(tetrahedron[0]);
    std::vector<MeshFace> turned = tetrahedron;
    // The first face reversed. It now runs 0 to 1, as {0, 1, 3} already does, so the edge is used
    // twice in the same direction although the surface has no hole.
    turned[0] = {0, 1, 2};
    const struct {
        const char* what;
        std::vector<MeshFace> faces;
        std::string problem;  ///< a part of it; empty for none
    } cases[] = {
        {"a tetrahedron: three neighbours", tetrahedron, ""},
        {"an octahedron: four neighbours", octahedron, ""},
        {"one triangle", {{0, 1, 2}}, "not closed"},
        {"a face given twice", twice, "same way in two faces"},
        {"a face wound the other way", turned, "same way in two faces"},
        {"two surfaces at one point", pinched, "not one fan"},
        {"a particle twice in a face", {{0, 1, 1}}, "a particle twice"},
        {"a negative index", {{0, -1, 2}}, "negative"},
        {"nothing", {}, "no faces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = BallSurface::problemWith(c.faces);
        // An empty expectation needs its own branch: find("") matches any string, so the search
        // below would accept a mesh that was wrongly refused.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            // The stencils of three and four neighbours keep the particles where they are too.
            BallSurface surface(c.faces, 2);
            // Room for the octahedron's six particles; the tetrahedron reads the first four. The
            // sine values are deliberately uneven, so wrong weights cannot cancel out through
            // symmetry as they might on a regular shape.
            std::vector<double> particles(3 * 6);
            for (std::size_t k = 0; k < particles.size(); ++k) particles[k] = std::sin(1.0 + static_cast<double>(k));
            surface.update(particles.data());
            for (std::size_t i = 0; i < surface.particles().size(); ++i)
                EXPECT_FLOAT_EQ(surface.positions()[3 * i], static_cast<float>(particles[3 * i]));
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

/// Where `p` lands in a picture of width x height through `camera`, in pixels from the top left.
Pixel projected(const LookAtCamera& camera, int width, int height, const Point& p) {
    // The matrix is stored by columns, so m[4 + r] multiplies y and m[12 + r] is the translation.
    // Dividing by w gives -1 to 1 across the picture, and y is flipped because clip space points
    // up and pixel rows go down. A point on the view axis lands at (240, 135) in a 480 x 270
    // picture. The point must lie in front of the camera, as w is not checked.
    const GlMatrix m = camera.projection(static_cast<double>(width) / height);
    double clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return {(clip[0] / clip[3] + 1.0) / 2.0 * width, (1.0 - clip[1] / clip[3]) / 2.0 * height};
}

TEST(LooksFraming, AFitKeepsEveryPointInsideTheMarginsAndComesAsNearAsThatAllows) {
    const LookAtCamera base = OrbitCamera().view();
    const struct {
        const char* what;
        std::vector<Point> points;
    } cases[] = {
        {"a flight along x", {{-4, 0, -21}, {-4, 1.7, -19}, {4, 0, -21}, {4, 1.7, -19}}},
        {"a point", {{1, 2, 3}}},
        {"a tall thin post", {{0, 0, -20}, {0, 30, -20}, {0.1, 0, -20.1}}},
        {"behind the base camera", {{-5, 3, 0}, {-6, 0, 5}, {-2, 1, -2}}},
    };
    // A wide and a tall picture, so that the width limits some fits and the height others.
    for (const auto& [width, height] : {std::pair{1600, 900}, std::pair{500, 1000}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(width) + "x" + std::to_string(height));
            FitBounds fit(base, static_cast<double>(width) / height, fitMargin);
            for (const Point& p : c.points) fit.add(p);
            const LookAtCamera camera = fit.camera();
            // The camera keeps its direction.
            const Point was = minus(base.target, base.eye), now = minus(camera.target, camera.eye);
            // The cosine between the old and new viewing directions: fitting may move the eye but
            // must not turn the camera.
            EXPECT_NEAR(dot(was, now) / std::sqrt(dot(was, was) * dot(now, now)), 1.0, 1e-12);
            double nearest = INFINITY;  // of the margin, in shares of the picture
            for (const Point& p : c.points) {
                const Pixel at = projected(camera, width, height, p);
                const double x = at[0] / width, y = at[1] / height;
                EXPECT_GE(x, fitMargin - 1e-9);
                EXPECT_LE(x, 1 - fitMargin + 1e-9);
                EXPECT_GE(y, fitMargin - 1e-9);
                EXPECT_LE(y, 1 - fitMargin + 1e-9);
                // Keeps the smallest distance of a point from the four margin lines. With the
                // bounds above it is 0 or more, give or take rounding, and the check after the
                // loop asks for about 0: at least one point has to touch a margin.
                nearest = std::min({nearest, x - fitMargin, 1 - fitMargin - x, y - fitMargin, 1 - fitMargin - y});
            }
            // Nearer, and a point would leave the margins (unless the near plane holds it back).
            if (c.points.size() > 1) {
                // A single point is left out, as it has no extent that would stop the camera from
                // coming closer.
                EXPECT_LT(nearest, 1e-9);
            }
        }
    }
}

/// The convex hull of `points`, counter-clockwise with y down (Andrew's monotone chain).
std::vector<Pixel> hull(std::vector<Pixel> points) {
    // Sorted by x, then y, which the chain needs: one pass left to right builds one side of the
    // hull, and one pass back builds the other.
    std::sort(points.begin(), points.end());
    if (points.size() < 3) return points;
    // The cross product of o→a and o→b. The loops drop the middle point where it is 0 or less, so
    // points along a straight edge and repeated points go as well as the dents.
    const auto turn = [](const Pixel& o, const Pixel& a, const Pixel& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Pixel> h(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); h[k++] = points[i++])
        while (k >= 2 && turn(h[k - 2], h[k - 1], points[i]) <= 0) --k;
    // t guards the finished first side: this pass may remove points it added itself, but not the
    // end of the first chain.
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; h[k++] = points[--i])
        while (k >= t && turn(h[k - 2], h[k - 1], points[i - 1]) <= 0) --k;
    // The way back ends on the point the way out began with, so the last entry is a repeat and is
    // cut off. For the corners of a square k is 5 and four points remain.
    h.resize(k - 1);
    return h;
}

/// How far `p` lies inside the convex polygon `h` (negative: outside), in pixels.
double insideBy(const std::vector<Pixel>& h, const Pixel& p) {
    // Takes the smallest signed distance from the edge lines, with the sign that suits the order
    // hull gives. In the square (0,0), (4,0), (4,4), (0,4) the point (1, 2) has distances 2, 3, 2
    // and 1, so the answer is 1. Off a corner the amount is less than the true distance, so a
    // value below -r does mean more than r pixels away. An empty polygon gives infinity.
    double least = INFINITY;
    for (std::size_t k = 0; k < h.size(); ++k) {
        const Pixel& a = h[k];
        const Pixel& b = h[(k + 1) % h.size()];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        least = std::min(least, ((p[0] - a[0]) * ey - (p[1] - a[1]) * ex) / std::hypot(ex, ey) * -1.0);
    }
    return least;
}

/// The surface particles (getBallMesh's 0 to 11) of each frame of a trace, in model space.
std::vector<std::vector<Point>> ballOfEveryFrame(const fs::path& trace) {
    std::vector<std::vector<Point>> frames;
    for (const PlacedPoint& row : readPlaced(trace)) {
        // Grows to the highest frame number met, so a row of frame 2 in an empty list makes three
        // entries. A frame number without ball rows is left as an empty list rather than shifting
        // later frames.
        if (row.frame >= frames.size()) frames.resize(row.frame + 1);
        if (row.particle < 12) frames[row.frame].push_back({row.m[0], row.m[1], row.m[2]});
    }
    return frames;
}

// Five digits with leading zeros, as the render names its sequence: 40 gives frame_00040.png and
// 1002 gives frame_01002.png.
std::string frameName(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05zu.png", n);
    return name;
}

using LooksTest = HostRun;

TEST_F(LooksTest, TheJellyCoversTheParticlesHullInEveryFrameOfASquash) {
    // The squash flattens the ball against the wall into a disc, holds it, backs it off and
    // turns it inside out: the surface has to follow all of it.
    render({"--look", "jelly", "--set", "zindral=1", "--frames", "300", "--size", "480x270", "--layer", "ball",
            "--transparent", "--out", "ball/", "--trace", "t.csv"});
    const auto frames = ballOfEveryFrame(dir / "t.csv");
    ASSERT_EQ(frames.size(), 300u);
    // The render above is given no camera, so the same default view projects the particles of the
    // trace onto the pixels of the frames.
    const LookAtCamera camera = OrbitCamera().view();
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<Pixel> points;
        for (const Point& p : frames[n]) points.push_back(projected(camera, 480, 270, p));
        const std::vector<Pixel> h = hull(points);
        const Picture frame = readPng(dir / "ball" / frameName(n));
        int inside = 0, uncovered = 0;
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        // The hull's bounding box limits the scan below to pixels that can lie inside it. The scan
        // is clamped to the picture as well, since a ball near the edge may project beyond it.
        for (const Pixel& p : h) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        for (int y = std::max(0, static_cast<int>(y0)); y < std::min(frame.height, static_cast<int>(y1) + 1); ++y)
            for (int x = std::max(0, static_cast<int>(x0)); x < std::min(frame.width, static_cast<int>(x1) + 1); ++x) {
                // A pixel is judged at its centre, hence the half. Those on or inside the outline
                // have to be fully opaque, which is stricter than the eye needs but leaves no
                // threshold to tune.
                if (insideBy(h, {x + 0.5, y + 0.5}) < 0) continue;
                ++inside;
                uncovered += frame.at(x, y)[3] != 255;
            }
        // Without a reasonable number of pixels inside, the check for uncovered ones would pass on
        // an empty hull or a ball out of view.
        ASSERT_GT(inside, 50);
        ASSERT_EQ(uncovered, 0);
    }
}

// Relies on a transparent ball layer, where alpha 255 marks the ball; in a frame with scenery the
// background would be counted too.
std::vector<std::array<int, 3>> ballColours(const Picture& p) {
    std::vector<std::array<int, 3>> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y)[3] == 255) colours.push_back({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]});
    return colours;
}

TEST_F(LooksTest, TheJellyIsShadedSmoothlyWhereTheFlatBallHasAFewColours) {
    for (const char* look : {"plain", "jelly"})
        render({"--look", look, "--frames", "41", "--layer", "ball", "--transparent", "--out", std::string(look) + "/"});
    const Picture plain = readPng(dir / "plain" / frameName(40)), jelly = readPng(dir / "jelly" / frameName(40));
    const auto distinct = [](const Picture& p) {
        const auto colours = ballColours(p);
        return std::set<std::array<int, 3>>(colours.begin(), colours.end()).size();
    };
    // Steps between neighbouring pixels inside the ball that the eye sees as an edge (its
    // outline's own pixels, lit at a grazing angle, left out).
    const auto steps = [](const Picture& p) {
        // The bounds come first so that the four neighbours are not read outside the picture.
        const auto inside = [&p](int x, int y) {
            return x > 0 && y > 0 && x + 1 < p.width && y + 1 < p.height && p.at(x, y)[3] == 255 &&
                   p.at(x - 1, y)[3] == 255 && p.at(x + 1, y)[3] == 255 && p.at(x, y - 1)[3] == 255 &&
                   p.at(x, y + 1)[3] == 255;
        };
        int edges = 0, pairs = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x + 1 < p.width; ++x) {
                if (!inside(x, y) || !inside(x + 1, y)) continue;
                ++pairs;
                int step = 0;
                // The step is the largest change in a single channel, not a sum: from (100, 40,
                // 90) to (110, 80, 95) it is 40 and counts as an edge.
                for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(p.at(x, y)[c] - p.at(x + 1, y)[c]));
                edges += step > 32;
            }
        // The share of pairs that show an edge, so the limits do not depend on the ball's size:
        // over 1 in 100 for the flat ball, under 1 in 2000 for the jelly. max keeps a ball without
        // inner pairs from dividing by zero.
        return static_cast<double>(edges) / std::max(1, pairs);
    };
    EXPECT_LT(distinct(plain), 100u);
    EXPECT_GT(distinct(jelly), 20 * distinct(plain));
    EXPECT_GT(steps(plain), 0.01);
    EXPECT_LT(steps(jelly), 0.0005);
}

TEST_F(LooksTest, TheBallLayerIsOpaqueOnTheBallAndClearEverywhereElse) {
    for (const char* look : {"plain", "jelly"}) {
        SCOPED_TRACE(look);
        // Both looks write to the same folder, so it is emptied first: a frame the second render
        // failed to write would otherwise be read from the first.
        fs::remove_all(dir / "ball");
        render({"--look", look, "--set", "zindral=1", "--frames", "120", "--size", "480x270", "--layer", "ball",
                "--transparent", "--out", "ball/", "--trace", "t.csv"});
        const auto frames = ballOfEveryFrame(dir / "t.csv");
        for (std::size_t n = 0; n < frames.size(); n += 7) {
            SCOPED_TRACE(n);
            std::vector<Pixel> points;
            for (const Point& p : frames[n]) points.push_back(projected(OrbitCamera().view(), 480, 270, p));
            const std::vector<Pixel> h = hull(points);
            // The jelly bulges past the hull by a share of the ball's size; the flat ball is
            // the hull itself.
            double size = 0;
            for (const Pixel& a : h)
                for (const Pixel& b : h) size = std::max(size, std::hypot(a[0] - b[0], a[1] - b[1]));
            // How far outside the hull a pixel may still belong to the ball. A ball 60 pixels
            // across gets 12 for the jelly; the flat one gets a single pixel for rounding along
            // its outline.
            const double reach = std::string(look) == "jelly" ? 0.2 * size : 1.0;
            const Picture frame = readPng(dir / "ball" / frameName(n));
            int onBall = 0, wrong = 0;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    const std::uint8_t alpha = frame.at(x, y)[3];
                    const double in = insideBy(h, {x + 0.5, y + 0.5});
                    // From one pixel inside the hull the ball must be opaque, and beyond the reach
                    // it must be clear. The band between is left open, apart from the rule that
                    // alpha is 0 or 255. One bad pixel can count twice, which does no harm because
                    // the total has to be 0.
                    if (in >= 1.0) onBall += 1, wrong += alpha != 255;
                    if (in < -reach) wrong += alpha != 0;
                    if (alpha != 0 && alpha != 255) ++wrong;  // no antialiasing: all or nothing
                }
            EXPECT_GT(onBall, 100);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(LooksTest, TheBallAndItsShadowLaidOverTheSceneryGiveTheWholePicture) {
    const std::vector<std::string> shot = {"--look", "jelly", "--frames", "80", "--size", "480x270"};
    // The shared options go in front, so the three renders show the same shot and differ just in
    // layer and output folder.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), shot.begin(), shot.end());
        render(more);
    };
    with({"--out", "all/"});
    with({"--layer", "scenery", "--out", "scenery/"});
    with({"--layer", "ball+shadow", "--transparent", "--out", "ball/"});
    for (std::size_t n : {0u, 40u, 79u}) {
        SCOPED_TRACE(n);
        const Picture all = readPng(dir / "all" / frameName(n)), scenery = readPng(dir / "scenery" / frameName(n)),
                      ball = readPng(dir / "ball" / frameName(n));
        int worst = 0, shadowed = 0;
        for (int y = 0; y < all.height; ++y)
            for (int x = 0; x < all.width; ++x) {
                const std::uint8_t* b = ball.at(x, y);
                // The ball itself is drawn with alpha 0 or 255, so a value in between comes from
                // its shadow.
                shadowed += b[3] > 0 && b[3] < 255;
                for (int c = 0; c < 3; ++c) {
                    // Straight alpha laid over: colour 200 at alpha 128 over scenery of 100 gives
                    // (200 * 128 + 100 * 127) / 255, about 150. The ball pass must therefore hold
                    // colours that are not yet multiplied by alpha.
                    const double over = (b[c] * b[3] + scenery.at(x, y)[c] * (255.0 - b[3])) / 255.0;
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(over - all.at(x, y)[c]))));
                }
            }
        EXPECT_LE(worst, 2);          // the straight alpha's rounding
        EXPECT_GT(shadowed, 200);     // the contact shadow is in the pass
        EXPECT_EQ(scenery.ballPixels(), 0);
    }
}

/// The camera a render's "--camera fit" note gives.
LookAtCamera fittedCamera(const std::string& err) {
    const std::string lead = "--camera fit: --camera \"";
    const auto at = err.find(lead);
    EXPECT_NE(at, std::string::npos) << err;
    // A function that returns a value cannot use ASSERT, so after the failed expectation it leaves
    // with a default camera instead of cutting the text at a position that was not found.
    if (at == std::string::npos) return {};
    const auto from = at + lead.size();
    return parseCamera(err.substr(from, err.find('"', from) - from), OrbitCamera().view());
}

TEST_F(LooksTest, AFittedCameraKeepsTheBallsBoxInFrameWithAMargin) {
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"the default shot", {}},
        {"a squash", {"--set", "zindral=1"}},
        {"a far wall", {"--set", "wall x=20"}},
        {"10 frames a second", {"--fps", "10", "--seconds", "8"}},
    };
    constexpr int width = 480, height = 270;
    constexpr double margin = 0.04;  // of the picture each side, inside the fit's own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string unfitted;  // the trace without the run through the shot that fitting makes
        // The order counts: the unfitted run comes first and leaves its trace in `unfitted`,
        // against which the fitted run is then compared byte for byte.
        for (const bool fit : {false, true}) {
            std::vector<std::string> args = {"--size", "480x270", "--trace", "t.csv", "--out", "s.png"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (fit) args.insert(args.end(), {"--camera", "fit"});
            const RunResult r = render(args, fit ? 1 : 0);
            const LookAtCamera camera = fit ? fittedCamera(r.err) : OrbitCamera().view();
            // The plug-in is put back after that run: the render's frames are its frames.
            if (fit)
                EXPECT_EQ(readFile(dir / "t.csv"), unfitted);
            else
                unfitted = readFile(dir / "t.csv");
            double nearest = INFINITY;  // how near the box comes to an edge, in shares of the picture
            for (const auto& ball : ballOfEveryFrame(dir / "t.csv")) {
                Bounds box;
                for (const Point& p : ball) box.add(p);
                // The corners of the box enclose the ball, so keeping them in frame is a stricter
                // demand than keeping the particles there.
                for (const Point& corner : box.corners()) {
                    const Pixel at = projected(camera, width, height, corner);
                    const double x = at[0] / width, y = at[1] / height;
                    nearest = std::min({nearest, x, 1 - x, y, 1 - y});
                }
            }
            // The default camera loses the ball at the end of the default shot.
            if (fit) {
                EXPECT_GE(nearest, margin);
            } else if (c.args.empty()) {
                // Shows that the fit makes a difference. The other cases are not judged without
                // it, since nothing is claimed about how the default camera copes with them.
                EXPECT_LT(nearest, margin);
            }
        }
    }
}

TEST_F(LooksTest, ACameraThatMovesNeedsAPluginThatRewinds) {
    // It runs through the shot first and puts the plug-in back where it was.
    for (const char* move : {"fit", "follow"}) {
        // Exit code 1 stands for a plug-in that cannot do what is asked, and the picture must not
        // exist afterwards, not even in part.
        const RunResult r = host({"render", "--plugin", CRATE_PLUGIN_PATH, "--frames", "3", "--camera", move, "--out", "s.png"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("--camera " + std::string(move) + " needs the plug-in's exports 'saveState' and 'loadState'"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "s.png"));
    }
}

TEST_F(LooksTest, AFollowingCameraKeepsTheBallInTheMiddle) {
    render({"--camera", "follow", "--look", "jelly", "--layer", "ball", "--transparent", "--frames", "300", "--size",
            "320x180", "--out", "ball/"});
    for (std::size_t n = 0; n < 300; n += 13) {
        SCOPED_TRACE(n);
        const Picture frame = readPng(dir / "ball" / frameName(n));
        // Sums the centres of the opaque pixels, so the quotients below are the ball's centroid in
        // the picture. The middle of 320 x 180 is (160, 90), and 8 pixels of drift are allowed.
        // The count is asserted first because it is the divisor.
        double sx = 0, sy = 0, count = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.at(x, y)[3] == 255) sx += x + 0.5, sy += y + 0.5, count += 1;
        ASSERT_GT(count, 100);
        EXPECT_NEAR(sx / count, 160, 8);
        EXPECT_NEAR(sy / count, 90, 8);
    }
}

TEST_F(LooksTest, TheBurnInSaysTheFrameTheTimeTheRateAndTheControlsSet) {
    const std::vector<std::string> shot = {"--frames", "3", "--set", "wall rotate=10", "--set", "bounce=0.5"};
    std::vector<std::string> plainArgs = shot, burntArgs = shot;
    plainArgs.insert(plainArgs.end(), {"--out", "plain/"});
    burntArgs.insert(burntArgs.end(), {"--start-frame", "1001", "--burn-in", "--out", "burnt/"});
    render(plainArgs);
    render(burntArgs);
    BurnIn font(540);
    EXPECT_GE(font.pixels(), 16);  // a line of 18 pixels at 960 x 540
    for (std::size_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        // --start-frame shifts the numbers in the file names and in the burnt text, but not the
        // time: frame n = 1 is frame_01002.png and its head reads "frame 1002   0.017 s   60 fps".
        const Picture plain = readPng(dir / "plain" / frameName(n)), burnt = readPng(dir / "burnt" / frameName(1001 + n));
        // What the corner should say, set by the same font, laid over the plain frame there.
        char head[64];
        std::snprintf(head, sizeof head, "frame %zu   %.3f s   60 fps", 1001 + n, static_cast<double>(n) / 60);
        // The no-break space keeps a control's name and value together when the line is wrapped.
        // The width leaves half a font size free on either side, which matches `left` and `top`
        // below.
        const TextBlock block = font.set({head, "wall\u00A0rotate=10   bounce=0.5"}, 960 - font.pixels());
        const int left = font.pixels() / 2, top = 540 - font.pixels() / 2 - block.height;
        int worst = 0, outside = 0, bright = 0;
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 960; ++x) {
                const bool inBox = x >= left && x < left + block.width && y >= top && y < top + block.height;
                if (!inBox) {
                    outside += std::memcmp(plain.at(x, y), burnt.at(x, y), 4) != 0;
                    continue;
                }
                // The block's rows are stored bottom-up while pictures are read top-down, so the
                // row is mirrored: the lowest line of the box, y = top + height - 1, is row 0.
                const std::uint8_t* b = &block.rgba[4 * (static_cast<std::size_t>(top + block.height - 1 - y) * block.width +
                                                         static_cast<std::size_t>(x - left))];
                for (int c = 0; c < 3; ++c) {
                    // Unlike the ball layer, the text block is already multiplied by its alpha, so
                    // its colour is added in full and just the frame beneath is dimmed. A value of
                    // 40 at alpha 128 over 100 gives about 90.
                    const double over = b[c] + plain.at(x, y)[c] * (255.0 - b[3]) / 255.0;
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(over - burnt.at(x, y)[c]))));
                }
                // Counts nearly white pixels, the letters. Matching the expected block alone would
                // also pass if the font had set nothing legible.
                bright += burnt.at(x, y)[0] > 200 && burnt.at(x, y)[1] > 200 && burnt.at(x, y)[2] > 200;
            }
        EXPECT_EQ(outside, 0);  // the rest of the frame is the plug-in's picture, byte for byte
        EXPECT_LE(worst, 1);
        EXPECT_GT(bright, 400);
        EXPECT_GT(block.height, 2 * 18);  // two lines
    }
}

TEST_F(LooksTest, GhostsAreDrawnWithoutTheTrailWhereTheirFramesPutTheBallAndNeverFightIt) {
    render({"--frames", "90", "--size", "480x270", "--trace", "t.csv", "--out", "t.png"});
    const auto frames = ballOfEveryFrame(dir / "t.csv");
    const LookAtCamera camera = OrbitCamera().view();
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (std::size_t n : {71, 77, 83})
        for (const Point& p : frames[n]) {
            const Pixel at = projected(camera, 480, 270, p);
            x0 = std::min(x0, at[0]), x1 = std::max(x1, at[0]), y0 = std::min(y0, at[1]), y1 = std::max(y1, at[1]);
        }
    std::map<std::string, std::size_t> colours;
    for (const char* look : {"plain", "jelly"}) {
        SCOPED_TRACE(look);
        const std::string l = look;
        const std::vector<std::string> shot = {"--frames", "90", "--size", "480x270", "--look", l};
        auto with = [&shot](std::vector<std::string> more) {
            more.insert(more.begin(), shot.begin(), shot.end());
            return more;
        };
        // Frame 89 with three ghosts 6 frames apart before it: what they add to the frame lies
        // around the ball of frames 71, 77 and 83, and there is some of it.
        render(with({"--out", l + "/"}));
        render(with({"--onion", "3", "--onion-every", "6", "--out", l + "-ghosts/"}));
        const Picture plain = readPng(dir / l / frameName(89)), ghosts = readPng(dir / (l + "-ghosts") / frameName(89));
        int added = 0, inside = 0;
        std::set<std::array<int, 3>> seen;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                if (std::equal(plain.at(x, y), plain.at(x, y) + 3, ghosts.at(x, y))) continue;
                ++added;
                inside += x >= x0 - 3 && x <= x1 + 3 && y >= y0 - 3 && y <= y1 + 3;
                seen.insert({ghosts.at(x, y)[0], ghosts.at(x, y)[1], ghosts.at(x, y)[2]});
            }
        EXPECT_GT(added, 300);
        EXPECT_EQ(inside, added);
        colours[l] = seen.size();
        // A ball at rest has ghosts where it is: they change not a pixel of it.
        render(with({"--set", "velocity z=0", "--out", l + "-rest/"}));
        render(with({"--set", "velocity z=0", "--onion", "3", "--out", l + "-rest-ghosts/"}));
        EXPECT_TRUE(readFile(dir / (l + "-rest") / frameName(89)) == readFile(dir / (l + "-rest-ghosts") / frameName(89)));
    }
    // The jelly's ghosts are its smooth surface, shaded across; the plain ones its flat faces.
    EXPECT_GT(colours["jelly"], 3 * colours["plain"]);
}

TEST_F(LooksTest, OnTheCachedClockTheBurnInNumbersTheFrameOfTheShotAtThatTime) {
    // 1.5 s shows the timeline's frame 90: the same picture and the same corner as the 91st
    // frame of the shot on the raw clock.
    render({"--clock", "cached", "--times", "1.5", "--size", "320x180", "--burn-in", "--out", "cached/"});
    render({"--frames", "91", "--size", "320x180", "--burn-in", "--out", "raw/"});
    EXPECT_EQ(readFile(dir / "cached" / frameName(0)), readFile(dir / "raw" / frameName(90)));
}

TEST_F(LooksTest, ANoteIsBurntIntoItsFramesAndNotTheOnesBefore) {
    // As a review page exports them: frame 80's note, and one at 81.
    std::ofstream(dir / "notes.json") << R"([{"frame": 80, "time": 1.333, "text": "the squash reads late"},
        {"frame": 81, "time": 1.35, "text": "and holds"}])";
    const std::vector<std::string> shot = {"--frames", "3", "--start-frame", "79", "--size", "320x180", "--burn-in"};
    std::vector<std::string> plainArgs = shot, notedArgs = shot;
    plainArgs.insert(plainArgs.end(), {"--out", "plain/"});
    notedArgs.insert(notedArgs.end(), {"--notes", "notes.json", "--out", "noted/"});
    render(plainArgs);
    render(notedArgs);
    // The notes' corner, the top left: how many rows of it differ from the frame without them.
    std::map<std::size_t, int> rowsChanged;
    for (std::size_t n : {79u, 80u, 81u}) {
        const Picture plain = readPng(dir / "plain" / frameName(n)), noted = readPng(dir / "noted" / frameName(n));
        int rows = 0, bright = 0, below = 0;
        for (int y = 0; y < 180; ++y) {
            bool changed = false;
            for (int x = 0; x < 320; ++x) {
                const bool differs = std::memcmp(plain.at(x, y), noted.at(x, y), 4) != 0;
                changed = changed || differs;
                below += differs && y >= 90;
                bright += differs && noted.at(x, y)[0] > 200 && noted.at(x, y)[1] > 200 && noted.at(x, y)[2] > 200;
            }
            rows += changed;
        }
        EXPECT_EQ(below, 0) << n;  // the facts' corner, the bottom left, as without notes
        if (n > 79) {
            EXPECT_GT(bright, 50) << n;
        }
        rowsChanged[n] = rows;
    }
    EXPECT_EQ(rowsChanged[79], 0);  // frame 79's pixels are the frame without notes, byte for byte
    EXPECT_GT(rowsChanged[80], 0);
    EXPECT_GT(rowsChanged[81], rowsChanged[80]);  // frame 80's note still, and 81's under it
}

TEST_F(LooksTest, ANotesFileThatIsNoListOfNotesIsRefusedInOneLine) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"[{\"frame\": 80, \"text\": \"x\"", "not JSON"},
        {"{\"frame\": 80, \"text\": \"x\"}", "expected an array of notes"},
        {"[{\"frame\": -1, \"text\": \"x\"}]", "note 1: its frame is -1, not a whole number of 0 or more"},
        {"[{\"frame\": 8, \"text\": \"x\"}, {\"frame\": 2.5, \"text\": \"y\"}]", "note 2: its frame is 2.5"},
        {"[{\"frame\": 80, \"text\": 3}]", "note 1: its text is 3, not a string"},
        {"[{\"frame\": 80}]", "note 1: expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(dir / "notes.json") << c.text;
        const RunResult r = host({"render", "--frames", "2", "--size", "64x36", "--burn-in", "--notes", "notes.json",
                                  "--out", "shot.png"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
    }
    const RunResult missing = host({"render", "--frames", "2", "--notes", "nowhere.json", "--out", "shot.png"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("--notes: cannot read 'nowhere.json'"), std::string::npos) << missing.err;
}

TEST_F(LooksTest, APluginThatCannotBeJellyShowsItsOwnDrawingWithANote) {
    const struct {
        const char* what;
        std::string plugin;
        std::string note;
    } cases[] = {
        {"no mesh, no particles", BARE_PLUGIN_PATH, "lacks the exports getParticleState and getBallMatrix"},
        {"a mesh that is not closed", CRATE_PLUGIN_PATH, "cannot be smoothed (it is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "own");
        fs::remove_all(dir / "jelly");
        render({"--plugin", c.plugin, "--frames", "3", "--size", "160x90", "--out", "own/"});
        const RunResult r = render({"--plugin", c.plugin, "--frames", "3", "--size", "160x90", "--look", "jelly", "--out", "jelly/"}, 1);
        EXPECT_NE(r.err.find("springhost: note: plug-in '" + c.plugin + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--look jelly shows the plug-in's own drawing"), std::string::npos) << r.err;
        // Compares the files whole, so falling back to the plug-in's drawing may not change a
        // single pixel.
        for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(readFile(dir / "jelly" / frameName(n)), readFile(dir / "own" / frameName(n)));
    }
}

TEST_F(LooksTest, ASheetOfTheEventsShowsTheContactAndTheRebound) {
    // 256 x 144 frames in tiles a quarter each way, four a row: frames 0, 74 (the contact),
    // 81 (the rebound) and 119, each the mean of its blocks of the frame the sequence holds.
    render({"--frames", "120", "--size", "256x144", "--sheet", "4x1", "--sheet-frames", "events", "--out", "s.png",
            "--out", "seq/"});
    const Picture sheet = readPng(dir / "s.png");
    ASSERT_EQ(sheet.width, 2 + 4 * (64 + 2));
    const std::size_t frames[] = {0, 74, 81, 119};
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(frames[t]);
        const Picture frame = readPng(dir / "seq" / frameName(frames[t]));
        int differ = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c) {
                    unsigned sum = 0;
                    for (int b = 0; b < 16; ++b) sum += frame.at(4 * x + b % 4, 4 * y + b / 4)[c];
                    differ += sheet.at(2 + t * 66 + x, 2 + y)[c] != sum / 16;
                }
        EXPECT_EQ(differ, 0);
    }
    // As listed, and refused past the shot's end.
    render({"--frames", "120", "--size", "256x144", "--sheet-frames", "81,74", "--out", "l.png"});
    EXPECT_EQ(readPng(dir / "l.png").width, 2 + 2 * (64 + 2));
    const RunResult past = host({"render", "--frames", "120", "--sheet-frames", "0,120", "--out", "p.png"});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_EQ(past.err, "springhost: error: --sheet-frames '0,120': frame 120 lies after the shot's end; its frames "
                        "are 0 to 119\n");
}

TEST_F(LooksTest, SheetTilesFollowTheFrameSizeAtLeast480Wide) {
    const struct {
        const char* size;
        std::vector<std::string> sheet;
        int tileWidth, tileHeight, columns, rows;
    } cases[] = {
        {"960x540", {}, 480, 270, 4, 3},
        {"1920x1080", {}, 480, 270, 4, 3},
        {"1280x720", {"--sheet", "3x2"}, 640, 360, 3, 2},
        {"960x540", {"--sheet", "6x1"}, 480, 270, 6, 1},
        {"320x180", {}, 80, 45, 4, 3},  // narrower than a tile: the sheet stays a frame wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.sheet.empty() ? "" : " " + c.sheet[1]));
        std::vector<std::string> args = {"--frames", "30", "--size", c.size, "--out", "s.png"};
        args.insert(args.end(), c.sheet.begin(), c.sheet.end());
        render(args);
        const Picture sheet = readPng(dir / "s.png");
        EXPECT_EQ(sheet.width, 2 + c.columns * (c.tileWidth + 2));
        EXPECT_EQ(sheet.height, 2 + c.rows * (c.tileHeight + 11 + 2));  // each tile's label in a strip under it
    }
}

}  // namespace
