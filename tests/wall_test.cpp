/*
 * Checks whether points are found to touch the wall, through ball.hitsWall, and checks
 * transformPoint by itself. A test writes the wall's placement into the host's controls and draws
 * one frame, which leaves the placement in ball.wallMatrix; hits() then asks about a point against
 * that matrix and the size controls. A new placement therefore counts from the next draw on, while
 * a changed size counts at the next question.
 */
#include "tests/model_fixture.h"

#include "model/wall_test.h"

using namespace spring;
using namespace spring::testing;

namespace {

class WallTest : public ModelTest {
protected:
    void placeWall(float x, float y, float z, float turn) {
        host[control::wallX] = x;
        host[control::wallY] = y;
        host[control::wallZ] = z;
        host[control::wallRotate] = turn;
        frame(0.0);  // the draw captures the placement
    }
    bool hits(Vec3d p) { return ball.hitsWall(p, host); }
};

}  // namespace

TEST_F(WallTest, TransformPoint) {
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Vec3d p(1.5, -2.25, 3);
    const Vec3d same = transformPoint(p, identity);
    EXPECT_EQ(same.x, p.x);
    EXPECT_EQ(same.y, p.y);
    EXPECT_EQ(same.z, p.z);
    // The offset sits in elements 12 to 14, and the 7s and the 9 must have no effect: a division
    // by the 9 would turn the 2 into 2/9.
    float translation[16] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 2, 3, 4, 9};  // fourth row ignored
    const Vec3d moved = transformPoint(Vec3d(), translation);
    EXPECT_EQ(moved.x, 2.0);
    EXPECT_EQ(moved.y, 3.0);
    EXPECT_EQ(moved.z, 4.0);
}

TEST_F(WallTest, GrownBoxAtTheOrigin) {
    placeWall(0, 0, 0, 0);
    // The points lie just off the faces of a 20 x 40 x 50 box and pin its margin between 0.3 and
    // 0.4: x = 20.3 is inside, 20.4 is not.
    struct Case {
        Vec3d p;
        bool inside;
    } cases[] = {
        {{10, 20, 25}, true},
        {{-0.4, 20, 25}, false}, {{-0.3, 20, 25}, true},
        {{20.4, 20, 25}, false}, {{20.3, 20, 25}, true},
        {{10, -0.4, 25}, false}, {{10, 40.4, 25}, false}, {{10, 40.3, 25}, true},
        {{10, 20, -0.4}, false}, {{10, 20, 50.4}, false}, {{10, 20, 50.3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hits(c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST_F(WallTest, PlacedAndTurnedWalls) {
    placeWall(3, -20, -40, 0);
    EXPECT_TRUE(hits(Vec3d(3, -20, -40)));
    EXPECT_FALSE(hits(Vec3d(2.5, -20, -40)));
    EXPECT_TRUE(hits(Vec3d(23.3, 0, 0)));
    EXPECT_FALSE(hits(Vec3d(23.5, -20, -40)));

    // Wall-frame x is now minus world z and wall-frame z is world x, so a turn the other way would
    // swap the results.
    placeWall(0, 0, 0, 90);
    EXPECT_TRUE(hits(Vec3d(0, 1, -10)));   // wall-frame x 10
    EXPECT_FALSE(hits(Vec3d(0, 1, 10)));
    EXPECT_TRUE(hits(Vec3d(10, 1, 0)));    // wall-frame z 10
    EXPECT_FALSE(hits(Vec3d(-10, 1, 0)));
}

TEST_F(WallTest, SizesAreReadAtTheTestAndOnlyWhenNeeded) {
    placeWall(0, 0, 0, 0);
    host[control::wallWidth] = 5;
    EXPECT_FALSE(hits(Vec3d(10, 20, 25)));
    host.reads.clear();
    EXPECT_FALSE(hits(Vec3d(-1, 20, 25)));  // fails before any size is needed
    EXPECT_TRUE(host.reads.empty());
    EXPECT_FALSE(hits(Vec3d(1, -1, 25)));   // width read, length not
    ASSERT_EQ(host.reads.size(), 1u);
    EXPECT_EQ(host.reads[0].second, control::wallWidth);
}

TEST_F(WallTest, NothingIsHitBeforeTheFirstDraw) {
    // ball.wallMatrix still all zeros: singular, and the answer is a plain false.
    EXPECT_FALSE(hits(Vec3d()));
    EXPECT_FALSE(hits(Vec3d(10, 20, 25)));
}

TEST_F(WallTest, EveryNewPlacementIsInvertedAfresh) {
    // The inverse is kept between tests; whatever the draw leaves in ball.wallMatrix next must count.
    const Vec3d p(10, 20, 25);
    // Against the wall moved to (3, 0, -40), p has wall-frame z 65, past 50; against the turned
    // one it has x -25.
    struct Case {
        const char* what;
        float x, z, turn;
        bool inside;
    } cases[] = {
        {"at the origin", 0, 0, 0, true},
        {"moved away", 3, -40, 0, false},
        {"back at the origin", 0, 0, 0, true},
        {"turned away", 0, 0, 90, false},
    };
    for (const Case& c : cases) {
        placeWall(c.x, 0, c.z, c.turn);
        EXPECT_EQ(hits(p), c.inside) << c.what;
        EXPECT_EQ(hits(p), c.inside) << c.what << ", asked again";
    }
    std::memset(ball.wallMatrix, 0, sizeof ball.wallMatrix);  // singular again
    EXPECT_FALSE(hits(p));
    placeWall(0, 0, 0, 0);
    EXPECT_TRUE(hits(p));
}
