#include "tests/model_fixture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "model/wall_contact.h"

using namespace spring;
using namespace spring::testing;

namespace {

constexpr double K = degreesPerRadian;

class FrameTest : public ModelTest {
protected:
    void setFlight(Vec3d start, Vec3d end) {
        host[control::startX] = start.x;
        host[control::startY] = start.y;
        host[control::startZ] = start.z;
        host[control::endX] = end.x;
        host[control::endY] = end.y;
        host[control::endZ] = end.z;
    }
    /// The ball's own +z axis in model space, from the captured placement.
    Vec3d ballAxis() const { return Vec3d(ball.ballMatrix[8], ball.ballMatrix[9], ball.ballMatrix[10]); }
};

}  // namespace

TEST(Aim, HeadingAndElevation) {
    struct Case {
        Vec3d flight;
        double heading, elevation;
    } cases[] = {
        {{8, 0, 0}, 90, 0},
        {{-8, 0, 0}, std::acos(-1.0) * K + 90, 0},
        {{0, 0, -8}, std::acos(0.0) * K + 90, 0},
        {{3, 4, 0}, 90, std::acos(0.6) * K},
        {{0, 0, 0}, 0, 0},
        // Toward +z the heading mirrors instead of flying away from the end point.
        {{0, 0, 8}, 90 - std::acos(0.0) * K + 360, 0},
        {{3, 0, 4}, 90 - std::acos(0.6) * K, 0},
        {{-3, 0, 4}, 90 - std::acos(-0.6) * K + 360, 0},
        // Straight up or down: a number, never NaN.
        {{0, 5, 0}, 90, std::acos(0.0) * K},
        {{0, -5, 0}, 90, std::acos(0.0) * K},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flight.x << "," << c.flight.y << "," << c.flight.z);
        const Aim aim = aimAlong(c.flight);
        EXPECT_EQ(aim.heading, c.heading);
        EXPECT_EQ(aim.elevation, c.elevation);
    }
    EXPECT_NEAR(aimAlong(Vec3d(-8, 0, 0)).heading, 270, 1e-4);
    const double towardPlusZ = aimAlong(Vec3d(0, 0, 8)).heading;
    EXPECT_LT(towardPlusZ, 360);
    EXPECT_GT(towardPlusZ, 359.999);
}

TEST_F(FrameTest, TimeRules) {
    struct Step {
        double hostTime;
        double advance;  // 0 when no step runs
        int steps;       // equal steps of at most 0.05 that the advance is integrated in
    } steps[] = {
        {0.0, 0.0, 0},            // not positive
        {0.0001, 0.0, 0},         // exactly the threshold: still no step
        {0.00015, 0.0, 0},        // advance too small
        {0.5, 0.5 - 0.00015, 10},  // the full difference
        {0.5, 0.0, 0},            // unchanged time
        {0.50009, 0.0, 0},        // small advances are not accumulated ...
        {0.50018, 0.0, 0},        // ... because time follows the host every frame
        {8.0, 8.0 - 0.50018, 150},
        {2.0, 0.0, 0},            // backward: no step, the clock follows
        {2.5, 0.5, 10},
        {2.53, 2.53 - 2.5, 1},
        {-1.0, 0.0, 0},           // negative: no step however far it moved
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.hostTime);
        const Vec3d before = particle(12).position;
        frame(s.hostTime);
        EXPECT_EQ(system().stepSize, s.steps ? s.advance / s.steps : 0.0);
        EXPECT_EQ(system().time, s.hostTime);
        if (s.steps == 0) EXPECT_EQ(particle(12).position.z, before.z);
        else EXPECT_NE(particle(12).position.z, before.z);
    }
}

TEST_F(FrameTest, FirstFrameFarPastZeroIntegratesTheWholeTime) {
    frame(10.0);
    EXPECT_EQ(system().stepSize, 10.0 / 200);
    EXPECT_TRUE(ball.ballBehaviour.landed);        // 8 units at speed 5 lie within those 10
    EXPECT_FALSE(ball.ballBehaviour.wallContact);  // nothing drawn yet: no wall to hit
}

TEST_F(FrameTest, LongAdvancesAreSplitIntoEqualSteps) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double advance, stepSize;
        double lived;  // the time the ball lives through
    } cases[] = {
        {0.05, 0.05, 0.05},  // 20 fps and faster: one step, as always
        {0.0500001, 0.0500001 / 2, 0.0500001},
        {0.375, 0.375 / 8, 0.375},
        {3.0, 3.0 / 60, 3.0},
        {60.0, 60.0 / 1200, 60.0},
        // A frame's work is bounded: 1200 steps at most, never longer ones.
        {61.0, 0.05, 60.0},
        {1e6, 0.05, 60.0},
        {infinity, 0.05, 60.0},
    };
    host[control::velocityZ] = 0.1;  // too slow to land within a minute
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advance);
        freshBall();  // a new ball, whose clock starts at 0
        frame(c.advance);
        EXPECT_EQ(system().stepSize, c.stepSize);
        EXPECT_EQ(system().time, c.advance);
        EXPECT_FALSE(ball.ballBehaviour.landed);
        // Particle 19 feels no force: it has flown at the launch speed all the while.
        EXPECT_NEAR(particle(19).position.z, 0.1 * c.lived, 1e-9);
    }
}

TEST_F(FrameTest, TheStepsOfALongFrameAreOrdinarySteps) {
    // 0.375 is split into 8 steps of 3/64: the same as eight frames 3/64 apart, bit for bit.
    std::vector<Vec3d> oneFrame;
    frame(0.0);
    frame(0.375);
    for (int i = 0; i < 20; ++i) oneFrame.push_back(particle(i).position);

    freshBall();
    for (int n = 0; n <= 8; ++n) frame(n * (3.0 / 64));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(particle(i).position.x, oneFrame[static_cast<std::size_t>(i)].x) << i;
        EXPECT_EQ(particle(i).position.y, oneFrame[static_cast<std::size_t>(i)].y) << i;
        EXPECT_EQ(particle(i).position.z, oneFrame[static_cast<std::size_t>(i)].z) << i;
    }
}

TEST_F(FrameTest, AnUpdateThatDeformsTheBallShortensTheRestOfTheFrame) {
    // As after a second init under a landed ball: the new ball's lowest vertices are pinned
    // 20 units on, where the old ball came down, and its settled shape lies aside, so that
    // nothing snaps it there. The first update of the frame stretches it.
    frame(0.0);
    ball.ballBehaviour.landed = true;
    for (std::size_t k = 0; k < 4; ++k)
        ball.ballBehaviour.pinnedPositions[k] = ballPoints[static_cast<std::size_t>(pinnedVertices[k])] + Vec3d(0, 0, 20);
    for (std::size_t i = 0; i < 20; ++i) ball.ballBehaviour.restPositions[i] = ballPoints[i] + Vec3d(-1, 0, 20);
    frame(10.0);
    EXPECT_LT(system().stepSize, 0.05);  // re-planned once the pins had moved
    for (int i = 0; i < 20; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isfinite(particle(i).position[c])) << i;
            EXPECT_TRUE(std::isfinite(particle(i).velocity[c])) << i;
        }
    }
}

TEST_F(FrameTest, ADeformedFirmBallStepsShorter) {
    const auto stretch = [this](double factor) {
        for (int i = 0; i < 12; ++i) particle(i).position = ballPoints[static_cast<std::size_t>(i)] * factor;
    };
    frame(0.0);
    EXPECT_EQ(ball.stepLimit(host), 0.05);  // the ball as built
    // The angle forces' damping grows with their sides: twice the size, half the step.
    stretch(4);
    const double fourfold = ball.stepLimit(host);
    EXPECT_LT(fourfold, 0.05);
    stretch(8);
    EXPECT_NEAR(fourfold / ball.stepLimit(host), 2.0, 1e-12);
    host[control::squashMode] = 1;
    EXPECT_EQ(ball.stepLimit(host), 0.05);  // squash, no angle forces: the springs alone allow 0.05
}

namespace {

/// The step limit measured plainly: every side of every triangle through its root.
double plainStepLimit(Ball& ball) {
    std::array<double, 20> gain{};
    for (const Triangle& t : ballTriangles) {
        const Vec3d& p0 = ball.particle(t[0]).position;
        const Vec3d& p1 = ball.particle(t[1]).position;
        const Vec3d& p2 = ball.particle(t[2]).position;
        const double s01 = (p1 - p0).length(), s12 = (p2 - p1).length(), s20 = (p0 - p2).length();
        gain[static_cast<std::size_t>(t[0])] += settleDamping * (s01 + s12);
        gain[static_cast<std::size_t>(t[1])] += settleDamping * (s12 + s20);
        gain[static_cast<std::size_t>(t[2])] += settleDamping * (s20 + s01);
    }
    double most = 0.0;
    for (double g : gain) most = std::max(most, g);
    return most * 0.05 > 2.0 ? 2.0 / most : 0.05;
}

}  // namespace

// The limit takes each shared side once and tries a bound on the sides before any root;
// whatever the shape, it must be the plain measure's, bit for bit. Stretches
// walk across the size where the limit first drops below 0.05, with an unevenness that
// makes every side its own; non-finite and vanishing shapes too.
TEST_F(FrameTest, TheStepLimitIsThePlainMeasureOfEveryShape) {
    frame(0.0);
    const auto shape = [this](double factor, double uneven) {
        for (int i = 0; i < 13; ++i) {
            const Vec3d& rest = ballPoints[static_cast<std::size_t>(i)];
            particle(i).position = rest * factor + Vec3d(uneven * std::sin(i), uneven * std::cos(3 * i), uneven * i / 13);
        }
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> shapes = {{1, 0}, {1, 1e-3}, {0, 0}, {1e-200, 0}, {1e200, 0}, {inf, 0}, {nan, 0}, {1, nan}};
    for (int k = 0; k <= 400; ++k) shapes.push_back({2.0 + 0.001 * k, 0.01});
    int shorter = 0;
    for (const auto& [factor, uneven] : shapes) {
        SCOPED_TRACE(::testing::Message() << factor << " " << uneven);
        shape(factor, uneven);
        const double plain = plainStepLimit(ball);
        const double limit = ball.stepLimit(host);
        EXPECT_EQ(std::memcmp(&limit, &plain, sizeof limit), 0) << limit << " against " << plain;
        shorter += plain < 0.05;
        // One coordinate a last place further.
        particle(12).position.x = std::nextafter(particle(12).position.x, inf);
        const double moved = ball.stepLimit(host), movedPlain = plainStepLimit(ball);
        EXPECT_EQ(std::memcmp(&moved, &movedPlain, sizeof moved), 0) << moved << " against " << movedPlain;
    }
    EXPECT_GT(shorter, 100);  // the walk reaches shapes that step shorter
}

// A host that keeps no picture lets the rasteriser discard everything: the plug-in then
// submits no primitive, and captures its placements and steps its ball all the same.
TEST_F(FrameTest, UnderARasteriserThatDiscardsNothingIsSubmittedAndThePlacementsStay) {
    Ball shown;
    shown.init(host);
    GLuint query = 0;
    glGenQueries(1, &query);
    for (int n = 0; n < 90; n += 3) {
        host.time = n / 60.0;
        GLuint primitives[2] = {};
        for (int discard = 0; discard < 2; ++discard) {
            if (discard) glEnable(GL_RASTERIZER_DISCARD);
            glBeginQuery(GL_PRIMITIVES_GENERATED, query);
            (discard ? ball : shown).runFrame(host);
            glEndQuery(GL_PRIMITIVES_GENERATED);
            glDisable(GL_RASTERIZER_DISCARD);
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives[discard]);
        }
        EXPECT_EQ(primitives[0], 20u);  // the ball's triangles; the test's box draws nothing
        EXPECT_EQ(primitives[1], 0u);
        EXPECT_EQ(std::memcmp(ball.ballMatrix, shown.ballMatrix, sizeof ball.ballMatrix), 0) << n;
        EXPECT_EQ(std::memcmp(ball.wallMatrix, shown.wallMatrix, sizeof ball.wallMatrix), 0) << n;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(std::memcmp(&particle(i).position, &shown.particle(i).position, sizeof(Vec3d)), 0) << n;
    }
    glDeleteQueries(1, &query);
}

TEST_F(FrameTest, DefaultPlacementsAndDrawing) {
    frame(0.0);
    EXPECT_EQ(ball.flightVector.x, 8.0);
    EXPECT_EQ(ball.flightVector.y, 0.0);
    EXPECT_EQ(ball.heading, 90.0);
    EXPECT_EQ(ball.elevation, 0.0);

    const float ulp = 1e-6f;
    const float expectedBall[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -4, 0.8506508f, -20, 1};
    const float expectedWall[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -20, -40, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(ball.ballMatrix[k], expectedBall[k], ulp) << k;
        EXPECT_EQ(ball.wallMatrix[k], expectedWall[k]) << k;
    }
    EXPECT_EQ(ball.ballMatrix[13], 0.850650808352f);
    // The lowest vertices stand at about height 0 in model space.
    const Vec3d low = transformPoint(particle(6).position, ball.ballMatrix);
    EXPECT_NEAR(low.y, 0.0, 1e-7);

    // Colour before each thing it colours; the wall box with the wall's sizes.
    ASSERT_EQ(drawCalls.size(), 3u);
    EXPECT_EQ(drawCalls[0].name, "diffuse_color");
    EXPECT_EQ(drawCalls[0].a, 0.8);
    EXPECT_EQ(drawCalls[0].b, 0.3);
    EXPECT_EQ(drawCalls[1].name, "diffuse_color");
    EXPECT_EQ(drawCalls[1].a, 0.3);
    EXPECT_EQ(drawCalls[2].name, "box");
    EXPECT_EQ(drawCalls[2].a, 20.0);
    EXPECT_EQ(drawCalls[2].b, 40.0);
    EXPECT_EQ(drawCalls[2].c, 50.0);

    // Light 1 only; the modelview matrix is left as the identity after the pops.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    GLfloat diffuse[4];
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 1.0f);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameTest, LightSitsInTheHostsFrame) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(10, 0, 0);  // the host's camera
    frame(0.0);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);  // eye coordinates
    EXPECT_EQ(position[0], 7.0f);
    EXPECT_EQ(position[2], -2.0f);
}

TEST_F(FrameTest, TheBallIsAimedAtTheEndPoint) {
    struct Case {
        Vec3d start, end;
    } cases[] = {
        {{-4, 0.85, -20}, {4, 0.85, -20}},
        {{0, 0.85, -25}, {0, 0.85, -15}},  // toward +z
        {{0, 0.85, -15}, {0, 0.85, -25}},
        {{-4, 0, -20}, {4, 4, -20}},       // climbing
        {{-4, 4, -20}, {3, 0, -12}},       // descending toward +z
        {{1, 0, -20}, {1, 5, -20}},        // straight up
        {{1, 5, -20}, {1, 0, -20}},        // straight down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.end.x << "," << c.end.y << "," << c.end.z);
        setFlight(c.start, c.end);
        frame(0.0);
        const Vec3d wanted = (c.end - c.start).normalized();
        const Vec3d axis = ballAxis();
        EXPECT_NEAR(axis.x, wanted.x, 1e-6);
        EXPECT_NEAR(axis.y, wanted.y, 1e-6);
        EXPECT_NEAR(axis.z, wanted.z, 1e-6);
        EXPECT_NEAR(ball.ballMatrix[12], static_cast<float>(c.start.x), 0);
    }
}

TEST_F(FrameTest, FacesAreDrawnWithInwardNormalsAndCollapsedOnesWithZero) {
    // Every face collapsed onto one point: the current normal the last face leaves is zero.
    for (int i = 0; i < 12; ++i) particle(i).position = Vec3d(1, 1, 1);
    frame(0.0);
    GLfloat normal[3];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[1], 0.0f);
    EXPECT_EQ(normal[2], 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameTest, FramesBeforeInitDoNothing) {
    Ball unbuilt;
    drawCalls.clear();
    host.time = 1.0;
    unbuilt.runFrame(host);
    EXPECT_TRUE(drawCalls.empty());
    EXPECT_FALSE(unbuilt.built());
}
