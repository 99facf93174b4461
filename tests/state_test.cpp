// A Ball's saved state: restored after any frame, the frames after it come out bit for bit
// as playing on did, in every phase of a shot; and the bytes are those the header promises.
#include "tests/model_fixture.h"
#include "model/crc32.h"

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace spring;
using namespace spring::testing;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes saved(const Ball& ball) {
    Bytes out(ball.savedSize());
    ball.save(out.data());
    return out;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(b[at + k]) << (8 * k);
    return v;
}
void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
double le64(const Bytes& b, std::size_t at) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(b[at + k]) << (8 * k);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
/// The checksum made good again after an edit, so that only the edit itself is judged.
void reseal(Bytes& b) {
    const std::size_t body = b.size() - 4;
    putLe32(b, body, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(body))));
}

class StateTest : public ModelTest {
protected:
    /// One shot: its controls, a schedule for "zindral" by frame, the frame rate and length.
    struct Shot {
        const char* what;
        double fps;
        int frames;
        std::function<void(FakeHost&)> controls;
        std::function<double(int)> squash;
    };

    void setFrame(const Shot& s, int n) {
        host[control::squashMode] = s.squash(n);
        host.time = n / s.fps;
    }
    /// Plays frames first .. last - 1 of the shot on ball, returning its state after each.
    std::vector<Bytes> play(const Shot& s, Ball& b, int first, int last) {
        std::vector<Bytes> states;
        for (int n = first; n < last; ++n) {
            setFrame(s, n);
            b.runFrame(host);
            states.push_back(saved(b));
        }
        return states;
    }
};

}  // namespace

TEST_F(StateTest, RestoredAfterAnyPhaseTheShotPlaysOnBitForBit) {
    const auto firm = [](int) { return 0.0; };
    const auto squash = [](int) { return 1.0; };
    const auto defaults = [](FakeHost&) {};
    const auto wallAside = [](FakeHost& h) { h[control::wallX] = 20; };
    const Shot shots[] = {
        {"firm: flight, contact, rebound, 60 fps", 60, 300, defaults, firm},
        {"firm: flight, contact, rebound, 30 fps", 30, 150, defaults, firm},
        {"squash: contact, hold, back-off, 60 fps", 60, 300, defaults, squash},
        {"squash: contact, hold, back-off, 30 fps", 30, 200, defaults, squash},
        {"landing and settling, 60 fps", 60, 300, wallAside, firm},
        {"landing, 30 fps", 30, 150, wallAside, firm},
        {"firm, squash in mid-flight, firm again", 60, 300, defaults,
         [](int n) { return n >= 40 && n < 150 ? 1.0 : 0.0; }},
    };
    int contacts = 0, backOffs = 0, backOffEnds = 0, landings = 0, settles = 0, raisedDampings = 0, asideBuilds = 0;
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.what);
        s.controls(host);
        freshBall();
        // The reference, and the frames where the shot moves from one phase to the next.
        std::set<int> saveAfter = {0, 1, s.frames / 3, s.frames - 2};
        std::vector<Bytes> reference;
        BallBehaviour before;
        for (int n = 0; n < s.frames; ++n) {
            setFrame(s, n);
            ball.runFrame(host);
            reference.push_back(saved(ball));
            const BallBehaviour& now = ball.ballBehaviour;
            const bool settled = now.landed && particle(12).position.z == now.restPositions[12].z &&
                                 particle(12).velocity.length() == 0.0;
            const bool phase = now.wallContact != before.wallContact || now.backingOff != before.backingOff ||
                               now.landed != before.landed || settled;
            if (phase) saveAfter.insert({n - 1, n, n + 1});
            contacts += now.wallContact && !before.wallContact;
            backOffs += now.backingOff && !before.backingOff;
            backOffEnds += !now.backingOff && before.backingOff;
            landings += now.landed && !before.landed;
            settles += settled;
            raisedDampings += !ball.shapeKeeping.angleForces.empty() &&
                              ball.shapeKeeping.angleForces[0]->damping == settleDamping;
            asideBuilds += !ball.shapeKeeping.angleForces.empty() && !ball.shapeKeeping.active;
            before = now;
        }
        for (int k : saveAfter) {
            if (k < 0 || k + 1 >= s.frames) continue;
            SCOPED_TRACE(::testing::Message() << "restored after frame " << k);
            std::optional<Ball> restored = Ball::load(reference[k].data(), reference[k].size());
            ASSERT_TRUE(restored);
            ASSERT_EQ(saved(*restored), reference[k]);  // every field as it was
            const std::vector<Bytes> replay = play(s, *restored, k + 1, s.frames);
            for (std::size_t j = 0; j < replay.size(); ++j)
                ASSERT_EQ(replay[j], reference[k + 1 + j]) << "frame " << k + 1 + j;
        }
    }
    // Every phase took part, restored from.
    EXPECT_GT(contacts, 0);
    EXPECT_GT(backOffs, 0);
    EXPECT_GT(backOffEnds, 0);
    EXPECT_GT(landings, 0);
    EXPECT_GT(settles, 0);
    EXPECT_GT(raisedDampings, 0);  // the landed ball's angle forces at the settling damping
    EXPECT_GT(asideBuilds, 0);     // angle forces built, then taken out by squash mode
}

TEST_F(StateTest, RestoringIntoABallInUseReplacesAllOfIt) {
    // The plug-in's way: the ball that played on is replaced as a whole by the restored one.
    host[control::squashMode] = 1;
    frames(0, 120, 60);
    const Bytes at120 = saved(ball);
    frames(120, 300, 60);
    ball = *Ball::load(at120.data(), at120.size());
    EXPECT_EQ(saved(ball), at120);
    EXPECT_EQ(system().forceCount(), 67);
    host[control::squashMode] = 0;  // and it plays on as a ball: shape keeping builds anew
    frame(121 / 60.0);
    EXPECT_EQ(system().forceCount(), 117);
    EXPECT_TRUE(ball.shapeKeeping.active);
}

// Several shots played by one ball, their states swapped in and out every frame as a host
// that keeps several instances does: each frame of each comes out as when the shot plays alone.
// Pairs whose shapes match (restored into the ball's own scene) and pairs whose shapes differ
// (built aside), and a refused state between two frames, which changes nothing.
TEST_F(StateTest, ShotsSwappedThroughOneBallEachPlayAsAlone) {
    struct Swapped {
        const char* what;
        double fps;
        int frames;
        double velocity;
        std::function<double(int)> squash;
    };
    const Swapped firm = {"firm", 60, 240, 10, [](int) { return 0.0; }};
    const Swapped firmFaster = {"firm, faster, 30 fps", 30, 150, 15, [](int) { return 0.0; }};
    const Swapped squash = {"squash", 60, 240, 10, [](int) { return 1.0; }};
    const Swapped toggled = {"firm, squash, firm", 60, 240, 10, [](int n) { return n >= 40 && n < 150 ? 1.0 : 0.0; }};
    const std::pair<Swapped, Swapped> pairs[] = {{firm, firmFaster}, {firm, squash}, {toggled, firmFaster}};
    const auto serve = [&](const Swapped& s, int n) {
        host[control::velocityZ] = s.velocity;
        host[control::squashMode] = s.squash(n);
        host.time = n / s.fps;
    };
    int inPlace = 0, rebuilt = 0;
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(std::string(a.what) + " with " + b.what);
        // Each alone: its state after init, then after every frame.
        std::vector<Bytes> alone[2];
        for (int k = 0; k < 2; ++k) {
            const Swapped& s = k == 0 ? a : b;
            serve(s, 0);
            freshBall();
            alone[k].push_back(saved(ball));
            for (int n = 0; n < s.frames; ++n) {
                serve(s, n);
                ball.runFrame(host);
                alone[k].push_back(saved(ball));
            }
        }
        Bytes states[2] = {alone[0][0], alone[1][0]};
        const Bytes refused(states[0].begin(), states[0].end() - 1);
        for (int n = 0; n < std::max(a.frames, b.frames); ++n)
            for (int k = 0; k < 2; ++k) {
                const Swapped& s = k == 0 ? a : b;
                if (n >= s.frames) continue;
                SCOPED_TRACE(::testing::Message() << s.what << ", frame " << n);
                const Particle* scene = ball.particles()[0];
                const bool sameShape = ball.shapeKeeping.angleForces.size() == le32(states[k], 24) &&
                                       ball.shapeKeeping.active == ((le32(states[k], 28) & 1) != 0);
                ASSERT_TRUE(ball.restore(states[k].data(), states[k].size()));
                (ball.particles()[0] == scene ? inPlace : rebuilt) += 1;
                EXPECT_EQ(ball.particles()[0] == scene, sameShape);
                if (n == 50) {
                    ASSERT_FALSE(ball.restore(refused.data(), refused.size()));
                    ASSERT_EQ(saved(ball), states[k]);
                }
                serve(s, n);
                ball.runFrame(host);
                states[k] = saved(ball);
                ASSERT_EQ(states[k], alone[k][static_cast<std::size_t>(n) + 1]);
            }
    }
    EXPECT_GT(inPlace, 0);
    EXPECT_GT(rebuilt, 0);
}

// The state's checksum is zlib's CRC-32, folded by carry-less multiplication: at every length
// around and across the 64-byte and 16-byte folds, from any alignment.
TEST(StateChecksum, IsZlibsAtEveryLengthAndAlignment) {
    std::mt19937 random(11);
    Bytes data(9000);
    for (unsigned char& b : data) b = static_cast<unsigned char>(random());
    std::vector<std::size_t> lengths = {2740, 3140, 8191, 8192 + 13};
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t n : lengths) {
            const unsigned char* p = data.data() + offset;
            const auto theirs = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
            ASSERT_EQ(crc32Of(p, n), theirs) << n << " bytes from " << offset;
        }
}

TEST_F(StateTest, TheBytesAreThoseTheHeaderDescribes) {
    EXPECT_EQ(Ball().savedSize(), 0u);  // no scene yet
    frame(0.0);
    Bytes s = saved(ball);
    ASSERT_EQ(s.size(), 2744u);  // no angle forces before the first step
    EXPECT_EQ(std::memcmp(s.data(), "SPRSTATE", 8), 0);
    EXPECT_EQ(le32(s, 8), 1u);
    EXPECT_EQ(le32(s, 12), 2744u);
    EXPECT_EQ(le32(s, 16), 20u);
    EXPECT_EQ(le32(s, 20), 67u);
    EXPECT_EQ(le32(s, 24), 0u);
    EXPECT_EQ(le32(s, 28), 0u);

    frames(1, 80, 60);  // firm: the angle forces are on; the ball has met the wall
    ASSERT_TRUE(ball.ballBehaviour.wallContact);
    s = saved(ball);
    ASSERT_EQ(s.size(), 3144u);
    EXPECT_EQ(le32(s, 12), 3144u);
    EXPECT_EQ(le32(s, 24), 50u);
    EXPECT_EQ(le32(s, 28), 1u | 4u);
    EXPECT_EQ(le64(s, 36), system().time);
    EXPECT_EQ(le64(s, 44), system().stepSize);
    EXPECT_EQ(le64(s, 52), ball.flightVector.x);
    EXPECT_EQ(le64(s, 76), ball.heading);
    EXPECT_EQ(le64(s, 92), ball.launchSpeed);
    EXPECT_EQ(le64(s, 100), ball.ballBehaviour.firstContactTime);
    float m13;
    std::memcpy(&m13, &s[1172 + 4 * 13], 4);  // little-endian like this machine
    EXPECT_EQ(m13, ball.ballMatrix[13]);
    const std::size_t centre = 1300 + 12 * 72;
    EXPECT_EQ(le64(s, centre + 16), particle(12).position.z);
    EXPECT_EQ(le64(s, centre + 24), particle(12).velocity.x);
    EXPECT_EQ(le64(s, centre + 48), particle(12).force.x);
    EXPECT_EQ(le64(s, 2740 + 8 * 49), ball.shapeKeeping.angleForces[49]->damping);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), s.data(), 3140));
    EXPECT_EQ(le32(s, 3140), crc);
}

TEST_F(StateTest, ABlobThatDoesNotAddUpIsRefused) {
    frames(0, 80, 60);
    const Bytes good = saved(ball);
    ASSERT_TRUE(Ball::load(good.data(), good.size()));
    EXPECT_FALSE(Ball::load(nullptr, good.size()));
    // Each edit with the checksum made good again: the fields themselves are judged.
    struct Edit {
        const char* what;
        std::function<void(Bytes&)> apply;
    } edits[] = {
        {"magic", [](Bytes& b) { b[0] = 's'; }},
        {"another format version", [](Bytes& b) { putLe32(b, 8, 2); }},
        {"a stated size that is not the size", [](Bytes& b) { putLe32(b, 12, 3143); }},
        {"19 particles", [](Bytes& b) { putLe32(b, 16, 19); }},
        {"68 scene forces", [](Bytes& b) { putLe32(b, 20, 68); }},
        {"49 angle forces", [](Bytes& b) { putLe32(b, 24, 49); }},
        {"no angle forces in a blob that holds them", [](Bytes& b) { putLe32(b, 24, 0); }},
        {"an unknown flag", [](Bytes& b) { b[28] |= 16; }},
        {"shape keeping on without forces", [](Bytes& b) {
             b.resize(2744);
             putLe32(b, 12, 2744);
             putLe32(b, 24, 0);
         }},
    };
    for (const Edit& e : edits) {
        Bytes b = good;
        e.apply(b);
        reseal(b);
        EXPECT_FALSE(Ball::load(b.data(), b.size())) << e.what;
    }
    // Any value of a number is the ball's own business: a resealed edit of one is restored.
    Bytes b = good;
    b[1300 + 7] ^= 0x80;  // particle 0's position x, negated
    reseal(b);
    std::optional<Ball> edited = Ball::load(b.data(), b.size());
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->particle(0).position.x, -particle(0).position.x);
    // Without the reseal, the same edit fails the checksum, and so does a bit of the checksum.
    b = good;
    b[1300 + 7] ^= 0x80;
    EXPECT_FALSE(Ball::load(b.data(), b.size()));
    b = good;
    b.back() ^= 1;
    EXPECT_FALSE(Ball::load(b.data(), b.size()));
}
