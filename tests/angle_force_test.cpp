// apply() skips the arc cosines of corners that it can show to lie inside their bands; these
// tests hold it to applyThroughArcCosines(), bit for bit, where showing it is hardest: at the
// band edges to the last place, in the fold, at the clamp, on the way out of the rest shape,
// and on triangles too small, too large or too broken for the shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "model/ball_geometry.h"
#include "physics/angle_force.h"

using namespace spring;

namespace {

constexpr double tolerance = 0.001;
constexpr double guard = 1e-9;  // the shortcuts' rounding guard, radians

/// Corner pi's angle as the model takes it: clamped cosine, arc cosine, fold.
double modelAngle(const Vec3d& pi, const Vec3d& pj, const Vec3d& pk) {
    const Vec3d e1 = pj - pi, e2 = pk - pi;
    const double theta = std::acos(std::clamp(dot(e1, e2) / (e2.length() * e1.length()), -1.0, 1.0));
    return theta > 3.141592 ? 6.283184 - theta : theta;
}

Vec3d modelAngles(const Vec3d (&p)[3]) {
    return {modelAngle(p[0], p[1], p[2]), modelAngle(p[1], p[2], p[0]), modelAngle(p[2], p[0], p[1])};
}

/// A triangle's three particles, with velocities of their own so that a push's damping shows,
/// and their force accumulators, which a system keeps apart from its particles.
struct Corners {
    Vec3d forces[3];
    Particle p[3] = {Particle(forces[0]), Particle(forces[1]), Particle(forces[2])};
    explicit Corners(const Vec3d (&positions)[3]) {
        const Vec3d velocities[3] = {{1, 2, 3}, {-1, 0.5, 2}, {0.25, -3, 1}};
        for (int i = 0; i < 3; ++i) {
            p[i].position = positions[i];
            p[i].velocity = velocities[i];
        }
    }
};

/// apply() and applyThroughArcCosines() on two copies of a triangle; `same` lists the corner
/// that each attachment takes, so that one particle can be attached twice.
struct Outcome {
    Corners fast, reference;
    bool pushed[3];  ///< by the reference, corner i

    Outcome(const Vec3d (&positions)[3], const Vec3d& rest, const int (&same)[3])
        : fast(positions), reference(positions) {
        AngleForce fastForce(0.25, 0.6, rest, tolerance), referenceForce(0.25, 0.6, rest, tolerance);
        for (int i = 0; i < 3; ++i) {
            fastForce.attach(fast.p[same[i]]);
            referenceForce.attach(reference.p[same[i]]);
        }
        fastForce.apply();
        referenceForce.applyThroughArcCosines();
        for (int i = 0; i < 3; ++i)
            pushed[i] = reference.p[i].force.x != 0 || reference.p[i].force.y != 0 || reference.p[i].force.z != 0;
    }
};

Outcome applyBoth(const Vec3d (&positions)[3], const Vec3d& rest, const int (&same)[3] = {0, 1, 2}) {
    return Outcome(positions, rest, same);
}

/// A particle's mass, position, velocity and force, for comparing their bits.
std::array<double, 10> valuesOf(const Particle& p) {
    return {p.mass,       p.position.x, p.position.y, p.position.z, p.velocity.x,
            p.velocity.y, p.velocity.z, p.force.x,    p.force.y,    p.force.z};
}

/// Every bit of every position, velocity and force alike.
void expectSameBits(const Outcome& o) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::array<double, 10> fast = valuesOf(o.fast.p[i]), reference = valuesOf(o.reference.p[i]);
        EXPECT_EQ(std::memcmp(fast.data(), reference.data(), sizeof fast), 0)
            << "force " << o.fast.p[i].force.x << " " << o.fast.p[i].force.y << " " << o.fast.p[i].force.z
            << " against " << o.reference.p[i].force.x << " " << o.reference.p[i].force.y << " "
            << o.reference.p[i].force.z;
    }
}

/// Triangles in a few orientations, away from the origin so that their sides carry rounding.
struct Shape {
    const char* what;
    Vec3d p[3];
};
const Shape shapes[] = {
    {"equilateral", {{-10, 3, 7}, {-9, 3, 7}, {-9.5, 3 + std::sqrt(3.0) / 2, 7}}},
    {"a face of the ball", {ballPoints[0], ballPoints[1], ballPoints[2]}},
    {"through the ball's centre", {ballPoints[12], ballPoints[0], ballPoints[1]}},
    {"tilted and long", {{0.3, -2.1, 5.5}, {4.7, 1.9, -3.2}, {1.1, 0.4, 0.9}}},
    {"obtuse", {{0, 0, 0}, {1, 0.05, 0}, {-2, 0.3, 0.1}}},
    // Corner 0 within 7e-7 of pi: its angle is folded to just below 3.141592.
    {"in the fold", {{0, 0, 0}, {1, 0, 0}, {-1, 1e-7, 0}}},
    // Cosines of exactly 1 and -1 and, from rounding, just past 1.
    {"flattened", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}},
    {"cosine rounded past one",
     {{0, 0, 0},
      {-0.46144104511715756, 0.09599261893249778, 0.9142325629204537},
      {-0.46144104511715756 * 1.1108473459557466, 0.09599261893249778 * 1.1108473459557466,
       0.9142325629204537 * 1.1108473459557466}}},
};

}  // namespace

// Each corner's band edge walked across its angle a last place at a time, then put at
// fractions and multiples of the guard from it either way, and half the band inside; the
// other corners sit at their rest angles. The reference's own decisions show that the angle
// here is the model's: no push with the edge on it or beyond it, a push one place short.
TEST(AngleForce, AgreesWithTheArcCosinesAtBothBandEdges) {
    const double guardSteps[] = {0.5, 0.999, 1.001, 2, 10, 1e3, 0.5 * tolerance / guard};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const Vec3d angles = modelAngles(shape.p);
        for (int i = 0; i < 3; ++i) {
            for (double side : {1.0, -1.0}) {  // upper edge, lower edge
                SCOPED_TRACE(::testing::Message() << "corner " << i << (side > 0 ? " upper" : " lower") << " edge");
                const double theta = angles[i];
                const auto pushes = [&](double restAngle) {
                    Vec3d rest = angles;
                    rest[i] = restAngle;
                    const Outcome o = applyBoth(shape.p, rest);
                    expectSameBits(o);
                    return o.pushed[i];
                };
                double r = theta - side * tolerance;
                for (int k = 0; k < 6; ++k) r = std::nextafter(r, -10.0);
                bool onTheEdge = false;
                for (int k = 0; k < 13; ++k, r = std::nextafter(r, 10.0)) {
                    const double edge = r + side * tolerance;  // as the model rounds it
                    onTheEdge = onTheEdge || edge == theta;
                    EXPECT_EQ(pushes(r), side > 0 ? theta > edge : theta < edge) << "edge " << edge;
                }
                // Where the rest angle's last place is no coarser than the angle's.
                if (theta > 2 * tolerance) {
                    EXPECT_TRUE(onTheEdge);
                }
                for (double steps : guardSteps) {
                    pushes(theta - side * tolerance + steps * guard);
                    pushes(theta - side * tolerance - steps * guard);
                }
            }
        }
    }
}

// From the rest shape outward: a triangle at rest, then with one corner moved by a growing
// fraction of its size in a few directions, across the rest-shape shortcut's reach, the band
// test's, and out of the band. Moved and scaled whole, a rest shape stays one, except where
// its squares fall below the normal range or their products past the largest double: there
// the arc cosines decide.
TEST(AngleForce, AgreesWithTheArcCosinesOnTheWayOutOfTheRestShape) {
    std::vector<Shape> all(std::begin(shapes), std::begin(shapes) + 5);
    for (const Triangle& t : ballTriangles) {
        const auto at = [](std::int32_t k) { return ballPoints[static_cast<std::size_t>(k)]; };
        all.push_back({"a triangle of the ball", {at(t[0]), at(t[1]), at(t[2])}});
    }
    const Vec3d directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, -0.48, 0.64}};
    int pushes = 0;
    for (const Shape& shape : all) {
        SCOPED_TRACE(shape.what);
        const Vec3d rest = modelAngles(shape.p);
        const double size = (shape.p[1] - shape.p[0]).length();
        for (double scale : {1.0, 1e-3, 1e3, 1e-157, 1e-160, 1e-161, 3e-162, 1e150}) {
            for (const Vec3d& offset : {Vec3d(), Vec3d(1e4, -3e3, 7)}) {
                Vec3d p[3];
                for (int i = 0; i < 3; ++i) p[i] = shape.p[i] * scale + offset;
                expectSameBits(applyBoth(p, rest));
            }
        }
        for (const Vec3d& d : directions) {
            for (double by = 1e-16; by < 0.1; by *= 2) {
                Vec3d p[3] = {shape.p[0], shape.p[1], shape.p[2]};
                p[2] += d * (by * size);
                const Outcome o = applyBoth(p, rest);
                expectSameBits(o);
                pushes += o.pushed[0] || o.pushed[1] || o.pushed[2];
            }
        }
    }
    EXPECT_GT(pushes, 0) << "the sweep leaves the band";
}

/// A triangle whose sides 01, 12 and 20 have the squared lengths a, b and 1 times size^2,
/// turned and moved off the origin.
void triangleOfSquares(double a, double b, double size, Vec3d (&p)[3]) {
    const double x = (a + 1 - b) / (2 * std::sqrt(a)), y = std::sqrt(1 - x * x);
    const Vec3d flat[3] = {{0, 0, 0}, {std::sqrt(a), 0, 0}, {x, y, 0}};
    for (int i = 0; i < 3; ++i) {
        const Vec3d& f = flat[i];
        p[i] = Vec3d(0.36 * f.x - 0.48 * f.y + 0.8 * f.z, 0.8 * f.x + 0.6 * f.y, -0.48 * f.x + 0.64 * f.y + 0.6 * f.z) *
                   size +
               Vec3d(-3, 2, 0.5);
    }
}

// Out from the rest shape along the four diagonals of the squared sides' ratios, where a
// triangle in the shape of its rest is told by those ratios alone: each way to where the
// arc cosines first push, and then narrowed to it, through the last places around it.
TEST(AngleForce, AgreesWithTheArcCosinesWhereTheRestShapeEnds) {
    const double ratios[][2] = {{1, 1}, {0.8, 1.3}, {1.7, 0.6}, {0.3, 0.9}, {0.3, 0.4}, {0.26, 0.3}};
    for (const auto& ab : ratios) {
        for (double size : {1.0, 0.05}) {
            Vec3d p[3];
            triangleOfSquares(ab[0], ab[1], size, p);
            const Vec3d rest = modelAngles(p);
            for (double da : {1.0, -1.0}) {
                for (double db : {1.0, -1.0}) {
                    SCOPED_TRACE(::testing::Message() << ab[0] << " " << ab[1] << " " << size << " " << da << db);
                    const auto pushes = [&](double w) {
                        Vec3d q[3];
                        triangleOfSquares(ab[0] * (1 + da * w), ab[1] * (1 + db * w), size, q);
                        const Outcome o = applyBoth(q, rest);
                        expectSameBits(o);
                        return o.pushed[0] || o.pushed[1] || o.pushed[2];
                    };
                    double in = 0, out = 1e-9;
                    while (!pushes(out) && out < 0.1) in = out, out *= 2;
                    ASSERT_LT(out, 0.1) << "the band ends somewhere";
                    for (int k = 0; k < 60; ++k) {
                        const double mid = in + (out - in) / 2;
                        (pushes(mid) ? out : in) = mid;
                    }
                }
            }
        }
    }
}

// Too small or too large for the shortcuts' range, broken, or one particle attached twice:
// the arc cosines decide, and the hand-ons follow the model's order.
TEST(AngleForce, AgreesWithTheArcCosinesOutsideTheShortcutsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double third = std::acos(0.5);
    struct Case {
        const char* what;
        Vec3d p[3];
        int same[3];
    } cases[] = {
        {"sides of 1e-70", {{0, 0, 0}, {1e-70, 0, 0}, {0.5e-70, 0.8e-70, 0}}, {0, 1, 2}},
        {"sides of 1e-160, squares below the normal range",
         {{0, 0, 0}, {1e-160, 0, 0}, {0.5e-160, 0.8e-160, 0}}, {0, 1, 2}},
        {"sides of 1e70", {{0, 0, 0}, {1e70, 0, 0}, {0.5e70, 0.8e70, 0}}, {0, 1, 2}},
        {"sides of 1e150, products of squares past the largest double",
         {{0, 0, 0}, {1e150, 0, 0}, {0.5e150, 0.8e150, 0}}, {0, 1, 2}},
        {"sides of 1e170", {{0, 0, 0}, {1e170, 0, 0}, {0.5e170, 0.8e170, 0}}, {0, 1, 2}},
        {"a NaN position", {{0, 0, 0}, {1, 0, 0}, {0.5, nan, 0}}, {0, 1, 2}},
        {"an infinite position", {{0, 0, 0}, {1, 0, 0}, {0.5, std::numeric_limits<double>::infinity(), 0}},
         {0, 1, 2}},
        {"the same particle twice", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8660254037844386, 0}}, {0, 1, 0}},
        {"one particle three times", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8660254037844386, 0}}, {2, 2, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        expectSameBits(applyBoth(k.p, Vec3d(third, third, third), k.same));
    }
    // Bands that reach too near 0 or pi for the shortcuts, and a rest angle of NaN.
    const Vec3d equilateral[3] = {{0, 0, 0}, {1, 0, 0}, {0.5, 0.8660254037844386, 0}};
    for (const Vec3d& rest : {Vec3d(5e-4, third, third), Vec3d(third, 3.1413, third), Vec3d(nan, third, third)})
        expectSameBits(applyBoth(equilateral, rest));
}
