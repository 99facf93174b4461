/*
 * Checks the freshly built ball: its 20 particles, the 66 springs joining them and the gravity
 * force behind those, then what a later init rebuilds and what it leaves alone. The tests reach
 * springs by their index in the system's force list, so the order in which the scene adds forces
 * is part of what is checked.
 */
#include "tests/model_fixture.h"

#include "physics/spring_force.h"

using namespace spring;
using namespace spring::testing;

namespace {

class SceneTest : public ModelTest {
protected:
    // The cast to a reference throws on a force of another type, so a wrong index fails the test.
    SpringForce& spring(int k) { return dynamic_cast<SpringForce&>(system().forceAt(k)); }
    // The ends are compared in order: spring 0 passes as (0, 4) but would not as (4, 0).
    bool joins(int k, int a, int b) {
        SpringForce& s = spring(k);
        return s.particles.size() == 2 && s.particles[0] == &particle(a) && s.particles[1] == &particle(b) &&
               s.pairs.size() == 1 && s.pairs[0].first == 0 && s.pairs[0].second == 1;
    }
};

}  // namespace

TEST_F(SceneTest, BuiltWithTheDefaultControls) {
    EXPECT_EQ(system().particleCount, 20);
    ASSERT_EQ(system().forceCount(), 67);
    EXPECT_EQ(system().time, 0.0);
    EXPECT_EQ(system().stepSize, 0.0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(particle(i).mass, 1.0);
        EXPECT_EQ(particle(i).velocity.z, 5.0);
        EXPECT_EQ(particle(i).velocity.x, 0.0);
        EXPECT_EQ(particle(i).position.x, ballPoints[static_cast<std::size_t>(i)].x);
    }
    EXPECT_EQ(particle(12).position.length(), 0.0);
    EXPECT_EQ(particle(19).position.length(), 0.0);
    // Stops at 65 because the last of the 67 forces is gravity, which starts disabled.
    for (int k = 0; k < 66; ++k) EXPECT_TRUE(system().forceAt(k).enabled) << k;

    auto* gravity = dynamic_cast<GravityForce*>(&system().forceAt(gravityForceIndex));
    ASSERT_NE(gravity, nullptr);
    EXPECT_FALSE(gravity->enabled);
    ASSERT_EQ(gravity->particles.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(gravity->particles[static_cast<std::size_t>(i)], &particle(i));
}

TEST_F(SceneTest, SpringsJoinTheirParticlesWithTheirParameters) {
    EXPECT_TRUE(joins(0, 0, 4));
    EXPECT_TRUE(joins(30, 12, 0));
    EXPECT_TRUE(joins(41, 12, 11));
    EXPECT_TRUE(joins(42, 10, 13));
    EXPECT_TRUE(joins(45, 7, 13));
    EXPECT_TRUE(joins(46, 9, 14));
    EXPECT_TRUE(joins(65, 1, 18));
    for (int k = 0; k < 66; ++k) {
        SpringForce& s = spring(k);
        const double length = (s.particles[0]->position - s.particles[1]->position).length();
        EXPECT_EQ(s.stiffness, 0.6);
        EXPECT_EQ(s.contactDistance, 0.5);
        EXPECT_EQ(s.tolerance, 0.001);
        if (k < 42) {
            EXPECT_EQ(s.damping, 0.25);
            EXPECT_EQ(s.restLength, 1.0);
        } else {
            EXPECT_EQ(s.damping, 0.1);
            // Springs 42 to 65 come in fours, one group per axis point: 42 and 43 have the long
            // rest length, 44 and 45 the short one, and 46 starts the next group.
            EXPECT_EQ(s.restLength, (k - 42) % 4 < 2 ? 1.4510592 : 1.0) << k;
        }
        if (k < 30)  // edges start stretched
            EXPECT_NEAR(length, 2 * icoShort, 1e-12) << k;
        else
            EXPECT_NEAR(length, s.restLength, 5e-8) << k;
    }
}

TEST_F(SceneTest, LaunchSpeedIsReadOnceAtInit) {
    host[control::velocityZ] = 0.0;
    ball.init(host);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(particle(i).velocity.length(), 0.0);
    host[control::velocityZ] = 9.0;  // after init: no effect on the running ball
    frame(0.1);
    EXPECT_EQ(particle(12).velocity.z, 0.0);
}

TEST_F(SceneTest, SecondInitBuildsAFreshBallAndShapeKeepingStartsOver) {
    frames(1, 3, 60);  // firm steps build the angle forces
    // The 67 scene forces plus 50 angle forces.
    EXPECT_EQ(system().forceCount(), 117);
    ball.ballBehaviour.wallContact = true;
    ball.init(host);
    EXPECT_EQ(system().forceCount(), 67);
    EXPECT_FALSE(ball.shapeKeeping.active);
    EXPECT_TRUE(ball.shapeKeeping.angleForces.empty());
    EXPECT_TRUE(ball.ballBehaviour.wallContact);  // the behaviour is not reset
    frame(0.1);
    EXPECT_EQ(system().forceCount(), 117);
    // The scene's forces take indices 0 to 66, so the first angle force must be the very object at
    // 67.
    EXPECT_EQ(&system().forceAt(67), ball.shapeKeeping.angleForces[0].get());  // behind the new scene's
    host[control::squashMode] = 1;
    frame(0.2);
    // A squash frame takes the 50 angle forces out again.
    EXPECT_EQ(system().forceCount(), 67);
}
