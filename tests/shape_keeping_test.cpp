/*
 * Tests how the ball's 50 angle forces come and go beside the 67 forces the system already holds.
 * enable() appends them behind the others, and disable() takes them out and leaves the rest in
 * order. Three tests call these directly; the last reaches them through squashMode and frame().
 * The system's list holds plain pointers, so a force has to leave it before it is destroyed.
 */
#include "tests/model_fixture.h"

#include <cmath>

using namespace spring;
using namespace spring::testing;

using ShapeKeepingTest = ModelTest;

TEST_F(ShapeKeepingTest, BuildEraseAndRebuild) {
    ball.shapeKeeping.disable(system());  // before any build: nothing
    EXPECT_EQ(system().forceCount(), 67);
    // Copies the pointers in order, so the comparison after disable() catches a reordering as well
    // as a leftover.
    std::vector<Force*> before = system().forces;

    ball.shapeKeeping.enable(system());
    ball.shapeKeeping.enable(system());  // already on: no second set
    ASSERT_EQ(system().forceCount(), 117);
    ASSERT_EQ(ball.shapeKeeping.angleForces.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        AngleForce& f = *ball.shapeKeeping.angleForces[static_cast<std::size_t>(k)];
        EXPECT_EQ(&system().forceAt(67 + k), &f);
        // The first 20 triangles get ten times the damping and stiffness of the other 30.
        EXPECT_EQ(f.damping, k < 20 ? 0.25 : 0.025);
        EXPECT_EQ(f.stiffness, k < 20 ? 0.6 : 0.06);
        EXPECT_EQ(f.tolerance, 0.001);
        const Triangle& t = ballTriangles[static_cast<std::size_t>(k)];
        for (int c = 0; c < 3; ++c) EXPECT_EQ(f.particles[static_cast<std::size_t>(c)], &particle(t[static_cast<std::size_t>(c)]));
        f.damping = 0.3;
    }

    ball.shapeKeeping.disable(system());
    EXPECT_EQ(system().forces, before);

    ball.shapeKeeping.enable(system());
    EXPECT_EQ(system().forceCount(), 117);
    EXPECT_EQ(ball.shapeKeeping.angleForces[0]->damping, 0.25);   // fresh, not the raised 0.3
    EXPECT_EQ(ball.shapeKeeping.angleForces[49]->damping, 0.025);
}

TEST_F(ShapeKeepingTest, DisableTakesOutItsOwnForcesWhereverTheyStand) {
    ball.shapeKeeping.enable(system());
    GravityForce behind;  // a force registered after the build
    system().addForce(behind);
    std::vector<Force*> kept(system().forces.begin(), system().forces.begin() + 67);
    kept.push_back(&behind);
    ball.shapeKeeping.disable(system());
    EXPECT_EQ(system().forces, kept);
    system().forces.pop_back();  // `behind` goes before the ball does
}

TEST_F(ShapeKeepingTest, RestAnglesComeFromTheUndeformedShape) {
    // Vertex 11 moves by 1.1 and vertex 0 not at all, so angles measured from the current
    // positions would miss the values below.
    for (int i = 0; i < 12; ++i) particle(i).position += Vec3d(0.1 * i, 0, 0);  // squashed
    ball.shapeKeeping.enable(system());
    const double pi = std::acos(-1.0);
    const Vec3d face = ball.shapeKeeping.angleForces[0]->restAngles;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(face[c], pi / 3, 1e-11);
    const Vec3d inner = ball.shapeKeeping.angleForces[20]->restAngles;
    // atan(2) is about 63.4 degrees, which leaves 58.3 for each of the two equal angles.
    EXPECT_NEAR(inner[0], std::atan(2.0), 1e-11);
    EXPECT_NEAR(inner[1], (pi - std::atan(2.0)) / 2, 1e-11);
    EXPECT_NEAR(inner[2], (pi - std::atan(2.0)) / 2, 1e-11);
}

TEST_F(ShapeKeepingTest, FirmSquashFirmThroughTheMode) {
    frame(1.0 / 60);
    EXPECT_EQ(system().forceCount(), 117);
    host[control::squashMode] = 1;
    frame(2.0 / 60);
    EXPECT_EQ(system().forceCount(), 67);
    host[control::squashMode] = 0;
    frame(3.0 / 60);
    EXPECT_EQ(system().forceCount(), 117);
}
