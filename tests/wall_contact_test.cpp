#include "tests/model_fixture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/wall_contact.h"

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
    float translation[16] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 2, 3, 4, 9};  // fourth row ignored
    const Vec3d moved = transformPoint(Vec3d(), translation);
    EXPECT_EQ(moved.x, 2.0);
    EXPECT_EQ(moved.y, 3.0);
    EXPECT_EQ(moved.z, 4.0);
}

TEST_F(WallTest, GrownBoxAtTheOrigin) {
    placeWall(0, 0, 0, 0);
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

// The wall test skips its particles when the whole ball is plainly short of the wall along
// the wall's x. Across balls squashed and stretched, placed and turned, and walls turned and
// scaled, walked toward the wall in small steps: whenever it says short, every particle's
// own first comparison must fail, and in plain flight it must say so.
TEST(ShortOfWall, SaysShortOnlyWhereEveryParticleFailsItsFirstComparison) {
    std::uint64_t seed = 12345;
    const auto uniform = [&seed](double low, double high) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    int shortBalls = 0, tried = 0;
    for (int shape = 0; shape < 200; ++shape) {
        // A ball's frame: turned and placed; a wall's inverse: turned, placed, maybe scaled.
        float ballMatrix[16] = {}, wall[16] = {};
        const double a = uniform(0, 6.3), b = uniform(0, 6.3), scale = shape % 3 == 0 ? uniform(0.2, 5) : 1.0;
        const double ballTurn[9] = {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)};
        const double wallTurn[9] = {std::cos(b) * scale, std::sin(b) * scale, 0, -std::sin(b), std::cos(b), 0, 0, 0, 1};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                ballMatrix[4 * j + i] = static_cast<float>(ballTurn[3 * j + i]);
                wall[4 * j + i] = static_cast<float>(wallTurn[3 * j + i]);
            }
        ballMatrix[15] = wall[15] = 1;
        for (int i = 0; i < 3; ++i) wall[12 + i] = static_cast<float>(uniform(-30, 30));
        ballMatrix[13] = static_cast<float>(uniform(-5, 5));
        ballMatrix[14] = static_cast<float>(uniform(-30, 30));
        std::vector<Vec3d> forces(20);
        std::vector<std::unique_ptr<Particle>> owned;
        std::vector<const Particle*> points;
        const Vec3d stretch(uniform(0.5, 2), uniform(0.5, 2), uniform(0.5, 2));
        for (int i = 0; i < 20; ++i) {
            owned.push_back(std::make_unique<Particle>(forces[static_cast<std::size_t>(i)]));
            const Vec3d& rest = ballPoints[static_cast<std::size_t>(i)];
            owned.back()->position = Vec3d(rest.x * stretch.x, rest.y * stretch.y, rest.z * stretch.z) +
                                     Vec3d(uniform(-0.1, 0.1), uniform(-0.1, 0.1), uniform(-0.1, 0.1));
            points.push_back(owned.back().get());
        }
        // The ball's placement walked along x toward and through the wall.
        for (double x = -40; x < 40; x += 0.05) {
            ballMatrix[12] = static_cast<float>(x);
            ++tried;
            if (!shortOfWall(points.data(), 20, ballMatrix, wall)) continue;
            ++shortBalls;
            for (const Particle* p : points) {
                const Vec3d q = transformPoint(transformPoint(p->position, ballMatrix), wall);
                ASSERT_FALSE(-wallMargin < q.x) << "shape " << shape << ", x " << x;
            }
        }
    }
    EXPECT_GT(shortBalls, tried / 5);
    // The default shot in flight, at frame 30: plainly short.
    FakeHost host;
    for (const ModelControl& c : modelControls) host[c.index] = c.defaultValue;
    sharedGL();
    Ball ball;
    ball.init(host);
    for (int n = 0; n <= 30; ++n) {
        host.time = n / 60.0;
        ball.runFrame(host);
    }
    EXPECT_TRUE(shortOfWall(ball.particles(), 20, ball.ballMatrix, ball.wallInverse.of(ball.wallMatrix)));
}
