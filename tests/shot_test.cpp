// Whole shots through the real frame driver, as a host plays them.
#include "tests/model_fixture.h"

#include <cmath>

#include "model/wall_contact.h"

using namespace spring;
using namespace spring::testing;

namespace {

class ShotTest : public ModelTest {
protected:
    bool anyParticleInWall() {
        for (int i = 0; i < 20; ++i)
            if (ball.hitsWall(transformPoint(particle(i).position, ball.ballMatrix), host)) return true;
        return false;
    }
    bool atSettledShape(double tolerance) {
        for (int i = 0; i < 20; ++i) {
            const Vec3d d = particle(i).position - ball.ballBehaviour.restPositions[static_cast<std::size_t>(i)];
            if (d.length() > tolerance) return false;
        }
        return true;
    }
    bool allFinite() {
        for (int i = 0; i < 20; ++i)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(particle(i).position[c]) || !std::isfinite(particle(i).velocity[c])) return false;
        return true;
    }
};

}  // namespace

TEST_F(ShotTest, DefaultFirmShotHitsTheWallAndTurnsBack) {
    int contactFrame = -1;
    double zAtContact = 0;
    for (int n = 0; n < 300; ++n) {
        // What the behaviour tests: the last step's positions through the last draw's placements.
        const bool inWall = anyParticleInWall();
        frame(n / 60.0);
        ASSERT_TRUE(allFinite()) << n;
        if (contactFrame < 0 && ball.ballBehaviour.wallContact) {
            contactFrame = n;
            EXPECT_TRUE(inWall);
            zAtContact = particle(12).position.z;
        }
    }
    ASSERT_GT(contactFrame, 0);
    EXPECT_LT(contactFrame, 120);  // about a second of flight at speed 5
    EXPECT_FALSE(ball.ballBehaviour.landed);
    EXPECT_LT(particle(12).position.z, zAtContact - 1.0);  // moving away from the wall
    EXPECT_LT(particle(12).velocity.z, 0.0);
}

TEST_F(ShotTest, SquashShotStopsBacksOffAndComesToRest) {
    host[control::squashMode] = 1;
    int contactFrame = -1, backOffFrame = -1, doneFrame = -1;
    for (int n = 0; n < 300 && doneFrame < 0; ++n) {
        const bool wasBackingOff = ball.ballBehaviour.backingOff;
        frame(n / 60.0);
        ASSERT_TRUE(allFinite()) << n;
        if (contactFrame < 0 && ball.ballBehaviour.wallContact) contactFrame = n;
        if (backOffFrame < 0 && ball.ballBehaviour.backingOff) backOffFrame = n;
        if (wasBackingOff && !ball.ballBehaviour.backingOff) doneFrame = n;
        if (contactFrame >= 0 && backOffFrame < 0 && n > contactFrame + 5) {
            // Stuck at the wall: no motion along the flight beyond a squash.
            EXPECT_LT(std::fabs(particle(12).velocity.x), 1e-12);
        }
    }
    ASSERT_GT(contactFrame, 0);
    ASSERT_GT(backOffFrame, contactFrame);
    EXPECT_GT(backOffFrame / 60.0, ball.ballBehaviour.firstContactTime + 3.0);  // "back time"
    EXPECT_LE((backOffFrame - 1) / 60.0, ball.ballBehaviour.firstContactTime + 3.0);
    ASSERT_GT(doneFrame, backOffFrame);
    // Back interval 0.5 at 1/60: 30 steps, the start counting as the first.
    EXPECT_EQ(doneFrame - backOffFrame, 29);
    EXPECT_FALSE(ball.ballBehaviour.wallContact);
    // The back-off leaves the undeformed shape (mirrored) 2 units behind, at rest; the
    // Euler step of that same frame then acts on it.
    const Vec3d centre = ball.ballBehaviour.restPositions[12];
    for (int i = 0; i < 20; ++i) {
        const Vec3d& rest = ball.ballBehaviour.restPositions[static_cast<std::size_t>(i)];
        const Vec3d& p = ballPoints[static_cast<std::size_t>(i)];
        EXPECT_NEAR(rest.x - centre.x, -p.x, 1e-12);
        EXPECT_NEAR((particle(i).position - rest).length(), 0.0, 1e-2);
    }
}

TEST_F(ShotTest, WallOutOfTheWayLandsPinsAndSettlesAtSixtyFps) {
    host[control::wallX] = 20;
    int landFrame = -1;
    for (int n = 0; n < 300; ++n) {
        frame(n / 60.0);
        ASSERT_TRUE(allFinite()) << n;
        EXPECT_FALSE(ball.ballBehaviour.wallContact);
        if (ball.ballBehaviour.landed) {
            landFrame = n;
            break;
        }
    }
    ASSERT_GT(landFrame, 0);
    EXPECT_NEAR(landFrame / 60.0, 8.0 / 5.0, 0.05);  // flight distance / speed
    std::array<Vec3d, 4> pinned = ball.ballBehaviour.pinnedPositions;
    frame((landFrame + 1) / 60.0);
    // Snapped onto the settled shape; the Euler step of that frame then starts from rest.
    EXPECT_TRUE(atSettledShape(0.0));
    for (int i = 0; i < 20; ++i) EXPECT_LT(particle(i).velocity.length(), 0.01);
    for (int n = landFrame + 2; n < 300; ++n) frame(n / 60.0);
    EXPECT_TRUE(atSettledShape(1e-3));
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR((particle(pinnedVertices[k]).position - pinned[k]).length(), 0.0, 1e-3);
}

TEST_F(ShotTest, AtThirtyFpsTheOneSidedSettleTestNeverPasses) {
    host[control::wallX] = 20;
    bool settled = false;
    for (int n = 0; n < 150; ++n) {
        frame(n / 30.0);
        if (ball.ballBehaviour.landed && atSettledShape(0.0)) settled = true;
    }
    EXPECT_TRUE(ball.ballBehaviour.landed);
    EXPECT_FALSE(settled);
}

TEST_F(ShotTest, AimedShotsLandAtTheirEndPoints) {
    struct Case {
        const char* what;
        Vec3d start, end;
    } cases[] = {
        {"along +x", {-4, 0.85, -20}, {4, 0.85, -20}},
        {"toward +z", {0, 0.85, -25}, {0, 0.85, -15}},
        {"toward -z and -x", {2, 0.85, -12}, {-3, 0.85, -20}},
        {"climbing", {-4, 0, -20}, {4, 4, -20}},
        {"descending toward +z", {-4, 4, -25}, {-1, 0, -15}},
        {"straight up", {1, 0, -20}, {1, 5, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host[control::wallX] = 20;  // out of the way
        host[control::startX] = c.start.x;
        host[control::startY] = c.start.y;
        host[control::startZ] = c.start.z;
        host[control::endX] = c.end.x;
        host[control::endY] = c.end.y;
        host[control::endZ] = c.end.z;
        freshBall();
        int n = 0;
        for (; n < 600 && !ball.ballBehaviour.landed; ++n) frame(n / 60.0);
        ASSERT_TRUE(ball.ballBehaviour.landed);
        EXPECT_FALSE(ball.ballBehaviour.wallContact);
        // Landing is seen before the step that frame still takes: the centre stands within
        // two steps' travel (speed 5 at 60 frames a second) of the end point.
        const Vec3d centre = transformPoint(particle(12).position, ball.ballMatrix);
        EXPECT_LT((centre - c.end).length(), 2 * 5.0 / 60 + 2e-3)
            << centre.x << "," << centre.y << "," << centre.z;
    }
}

TEST_F(ShotTest, SlowClocksKeepTheBallFinite) {
    // Each of these turned to NaN while every step was one Euler step of the whole advance:
    // the landed, firm ball with its settling damping diverges on steps above about 0.085,
    // and a ball stretched by a squash landing and then made firm already at 24 fps.
    struct Case {
        const char* what;
        double fps, launchSpeed, firmFrom;  // firmFrom: host time; squash mode before it
        double seconds;
    } cases[] = {
        {"landing at 2 fps", 2, 5, 0, 20},
        {"fast landing at 10 fps", 10, 20, 0, 20},
        {"squash landing, firm from 2 s, 24 fps", 24, 20, 2, 10},
        {"squash landing, firm from 2 s, 30 fps", 30, 20, 2, 10},
    };
    host[control::wallX] = 20;  // out of the way
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host[control::velocityZ] = c.launchSpeed;
        freshBall();
        int nonFinite = -1;
        for (int n = 0; n < c.seconds * c.fps && nonFinite < 0; ++n) {
            host[control::squashMode] = n / c.fps < c.firmFrom ? 1 : 0;
            frame(n / c.fps);
            if (!allFinite()) nonFinite = n;
        }
        EXPECT_EQ(nonFinite, -1);
        EXPECT_TRUE(ball.ballBehaviour.landed);
    }
}
