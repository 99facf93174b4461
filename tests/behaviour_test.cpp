/*
 * Runs the ball's behaviour one update at a time on particles placed by hand and checks the
 * velocities, positions and state flags it leaves behind. The fixture first fixes the matrices,
 * the flight and the step size, and each test then chooses firm or squash mode and calls update()
 * with a host time. State carries over between those calls, so their order matters: contact leads
 * to back-off in squash mode, and landing leads to pinning and settling. Some back-off tests set
 * the contact flag and its time directly instead of bringing a particle to the wall.
 */
#include "tests/model_fixture.h"

#include <cmath>

#include "model/wall_contact.h"

using namespace spring;
using namespace spring::testing;

namespace {

/// update() on hand-placed particles: the ball's frame is model space and the wall a
/// 20 x 40 x 50 box with its corner at (100, 100, 100), away from the ball.
class BehaviourTest : public ModelTest {
protected:
    // A power of two, so times such as 5 + 3 * 0.125 = 5.375 are exact in binary and a back
    // interval of 1 divides into exactly 8 steps.
    static constexpr double step = 0.125;

    void SetUp() override {
        ModelTest::SetUp();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float wall[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 100, 100, 1};
        std::memcpy(ball.ballMatrix, identity, sizeof ball.ballMatrix);
        std::memcpy(ball.wallMatrix, wall, sizeof ball.wallMatrix);
        // Length 8 along x. The landing tests move the ball along z instead, so it is the distance
        // covered that counts there, not the direction.
        ball.flightVector = Vec3d(8, 0, 0);
        system().stepSize = step;
    }
    // The point is the middle of the 20 x 40 x 50 box, clear of every face. The sideways velocity
    // of 1 is there so that a hold shows up as a zero.
    void putInWall(int i, double vz) {
        particle(i).position = Vec3d(110, 120, 125);
        particle(i).velocity = Vec3d(1, 1, vz);
    }
    void squash() { host[control::squashMode] = 1; }
    // The host time is independent of the step size: a test may jump from 2.5 to 3.0, and that is
    // still one update.
    void update(double hostTime) {
        host.time = hostTime;
        ball.ballBehaviour.update(ball, host);
    }
};

}  // namespace

// Only motion into the wall is turned round: 4 comes back as -2, while -1 and 0 stay as they are
// even though those particles are inside the box too. A later contact must not overwrite the first
// contact time.
TEST_F(BehaviourTest, FirmContactRebounds) {
    putInWall(3, 4);
    putInWall(4, -1);
    putInWall(5, 0);
    update(2.5);
    EXPECT_EQ(particle(3).velocity.z, -2.0);
    EXPECT_EQ(particle(4).velocity.z, -1.0);
    EXPECT_EQ(particle(5).velocity.z, 0.0);
    EXPECT_EQ(particle(3).velocity.x, 1.0);  // no sideways hold in firm mode
    EXPECT_TRUE(ball.ballBehaviour.wallContact);
    EXPECT_EQ(ball.ballBehaviour.firstContactTime, 2.5);
    update(3.0);
    EXPECT_EQ(ball.ballBehaviour.firstContactTime, 2.5);
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
}

TEST_F(BehaviourTest, SquashContactStopsThenHoldsSideways) {
    squash();
    putInWall(3, 4);
    update(1.0);
    EXPECT_EQ(particle(3).velocity.z, 0.0);
    EXPECT_EQ(particle(3).velocity.x, 1.0);
    EXPECT_EQ(system().forceCount(), 67);  // squash from the start: no angle forces ever

    // Out of the box again, so the hold on the next update comes from the remembered contact and
    // not from a particle still in the wall. It reaches all 20 particles and leaves z alone.
    particle(3).position = Vec3d();
    for (int i = 0; i < 20; ++i) particle(i).velocity = Vec3d(1, 2, 3);
    update(1.5);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(particle(i).velocity.x, 0.0);
        EXPECT_EQ(particle(i).velocity.y, 0.0);
        EXPECT_EQ(particle(i).velocity.z, 3.0);
    }
}

// Elapsed time is 13.0 - 10 = 3 at first, which still waits; 3.001 starts the back-off and already
// takes its first step.
TEST_F(BehaviourTest, BackOffStartsStrictlyAfterTheBackTime) {
    squash();
    ball.ballBehaviour.wallContact = true;
    ball.ballBehaviour.firstContactTime = 10;
    update(13.0);
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
    update(9.0);  // the user scrubbed back: elapsed is negative, still waiting
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
    update(13.001);
    EXPECT_TRUE(ball.ballBehaviour.backingOff);
    EXPECT_EQ(ball.ballBehaviour.backStepCount, 1);
}

TEST_F(BehaviourTest, BackOffCarriesTheBallToTheMirroredShapeInTheTruncatedCount) {
    squash();
    host[control::backInterval] = 1;
    host[control::backPosition] = -2;
    for (int i = 0; i < 20; ++i) {
        particle(i).position = ballPoints[static_cast<std::size_t>(i)] + Vec3d(0.3, 0, 5);
        particle(i).velocity = Vec3d(0, 0, 1);
    }
    // Particle 12 alone lacks the 0.3 shift. The target has no trace of that shift in x, and its z
    // is 5 - 2 = 3.
    particle(12).position = Vec3d(0, 0, 5);
    ball.ballBehaviour.wallContact = true;
    ball.ballBehaviour.firstContactTime = 1;
    update(5);
    ASSERT_TRUE(ball.ballBehaviour.backingOff);
    EXPECT_EQ(ball.ballBehaviour.backFrameCount, 8.0);
    const Vec3d target8 = ball.ballBehaviour.restPositions[8];
    EXPECT_DOUBLE_EQ(target8.x, -0.850650808352);
    EXPECT_DOUBLE_EQ(target8.y, 0.525731112119);
    EXPECT_DOUBLE_EQ(target8.z, 3.0);
    EXPECT_EQ(ball.ballBehaviour.restPositions[12].z, 3.0);
    EXPECT_EQ(particle(8).velocity.z, 0.0);

    const Vec3d start8 = ballPoints[8] + Vec3d(0.3, 0, 5);
    const Vec3d perStep = (target8 - start8) / 8.0;
    EXPECT_NEAR(particle(8).position.x, start8.x + perStep.x, 1e-15);
    // Starting at 5, update s moves each particle to s eighths of the way, so the seventh leaves
    // it an eighth short of the target.
    for (int s = 2; s <= 7; ++s) {
        update(5 + s * step);
        EXPECT_TRUE(ball.ballBehaviour.backingOff) << s;
        EXPECT_EQ(ball.ballBehaviour.backStepCount, s);
    }
    EXPECT_NEAR(particle(8).position.x, start8.x + 7 * perStep.x, 1e-14);
    EXPECT_NE(particle(8).position.x, target8.x);
    // The eighth step, at 5 + 8 * 0.125. It has to put the particles on the target itself, since
    // the exact comparisons below would not forgive rounding gathered over eight additions.
    update(6);
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
    EXPECT_FALSE(ball.ballBehaviour.wallContact);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(particle(i).position.x, ball.ballBehaviour.restPositions[static_cast<std::size_t>(i)].x);
        EXPECT_EQ(particle(i).velocity.length(), 0.0);
    }
}

// With a count of 0, dividing the way into steps would give infinities or NaN, hence the
// finiteness checks; the ball must go straight to its target.
TEST_F(BehaviourTest, BackIntervalShorterThanAStepEndsOnTheFirstStep) {
    squash();
    host[control::backInterval] = 0.05;  // 0.4 steps, truncated to 0
    ball.ballBehaviour.wallContact = true;
    ball.ballBehaviour.firstContactTime = 1;
    update(5);
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
    EXPECT_FALSE(ball.ballBehaviour.wallContact);
    for (int i = 0; i < 20; ++i) {
        const Vec3d& p = particle(i).position;
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_EQ(p.z, ball.ballBehaviour.restPositions[static_cast<std::size_t>(i)].z);
    }
}

TEST_F(BehaviourTest, FirmModePausesABackOffAndASwitchToSquashStartsIt) {
    ball.ballBehaviour.wallContact = true;
    ball.ballBehaviour.firstContactTime = 1;
    update(5);  // firm: no back-off
    EXPECT_FALSE(ball.ballBehaviour.backingOff);
    squash();
    update(5.125);
    EXPECT_TRUE(ball.ballBehaviour.backingOff);
    host[control::squashMode] = 0;
    // Taken after the first back-off step. The firm update must neither move the particle nor
    // advance the count from 1.
    const Vec3d held = particle(0).position;
    update(5.25);
    EXPECT_EQ(ball.ballBehaviour.backStepCount, 1);
    EXPECT_EQ(particle(0).position.x, held.x);
}

// The ball sits 8 along z, exactly the flight's length, which is enough to land. Particle 3 is
// then put in the wall to show that the landing step passes over it.
TEST_F(BehaviourTest, LandingPinsAndSettlesOneSided) {
    for (int i = 0; i < 20; ++i) particle(i).position = ballPoints[static_cast<std::size_t>(i)] + Vec3d(0, 0, 8);
    putInWall(3, 4);
    update(1);
    ASSERT_TRUE(ball.ballBehaviour.landed);
    EXPECT_EQ(particle(3).velocity.z, 4.0);  // no wall test on the landing step
    EXPECT_EQ(ball.ballBehaviour.pinnedPositions[0].z, 8.0);
    EXPECT_EQ(ball.ballBehaviour.restPositions[12].z, 8.0);
    EXPECT_EQ(ball.ballBehaviour.restPositions[3].x, ballPoints[3].x);

    // Next step: pinned vertices go back to where they landed; the settle test is one-sided.
    particle(3).position = ball.ballBehaviour.restPositions[3] + Vec3d(0, 0, 0.15);
    particle(10).position += Vec3d(0, 0, 3);
    update(1.125);
    EXPECT_EQ(particle(10).position.z, ball.ballBehaviour.pinnedPositions[0].z);
    EXPECT_EQ(particle(10).velocity.length(), 0.0);  // centre at the flight distance: stopped
    EXPECT_EQ(particle(3).velocity.x, 0.0);          // sideways hold
    EXPECT_NE(particle(3).position.z, ball.ballBehaviour.restPositions[3].z);  // 0.15 above: not settled

    // Further from rest than the 0.15 above, yet accepted because it lies below. This one vertex
    // was holding up the settling, and now the whole ball snaps to its rest positions and stops.
    particle(3).position = ball.ballBehaviour.restPositions[3] + Vec3d(0, 0, -0.5);
    update(1.25);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(particle(i).position.z, ball.ballBehaviour.restPositions[static_cast<std::size_t>(i)].z) << i;
        EXPECT_EQ(particle(i).velocity.length(), 0.0);
    }
}

// At 9 the ball is already past the flight's length of 8 and still lands. One vertex moving back
// at only 0.01 is enough to raise the damping of every angle force from 0.25 to 0.3.
TEST_F(BehaviourTest, FallingBackAfterLandingRaisesTheAngleDamping) {
    for (int i = 0; i < 20; ++i) particle(i).position = ballPoints[static_cast<std::size_t>(i)] + Vec3d(0, 0, 9);
    update(1);  // firm: the angle forces are built, then the ball lands
    ASSERT_TRUE(ball.ballBehaviour.landed);
    EXPECT_EQ(ball.shapeKeeping.angleForces[0]->damping, 0.25);
    particle(5).velocity.z = -0.01;
    update(1.125);
    for (auto& f : ball.shapeKeeping.angleForces) EXPECT_EQ(f->damping, 0.3);
}

TEST_F(BehaviourTest, StartEqualToEndLandsOnTheFirstStep) {
    ball.flightVector = Vec3d();
    update(1);
    EXPECT_TRUE(ball.ballBehaviour.landed);
}
