// Traces hashed bit for bit, recorded before the engine was tuned for speed, over the paths
// that tuning touches and the three shots of determinism_test.cpp do not reach: a mode switch
// in mid-flight, a turned wall, masses other than 1, angle forces that push, springs in
// contact. A hash that changes means an order of floating-point operations changed.
#include "tests/model_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>

#include "physics/angle_force.h"
#include "physics/spring_force.h"

using namespace spring;
using namespace spring::testing;

namespace {

/// FNV-1a over the bits of every position, velocity and force accumulator of a system.
class TraceHash {
public:
    void add(const ParticleSystem& system) {
        for (const Particle& p : system.particles) {
            const double values[9] = {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y,
                                      p.velocity.z, p.force.x,    p.force.y,    p.force.z};
            unsigned char bytes[sizeof values];
            std::memcpy(bytes, values, sizeof values);
            for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 1099511628211ull;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 1469598103934665603ull;
};

class TraceTest : public ModelTest {};

}  // namespace

TEST_F(TraceTest, ShotsThroughTheFrameDriver) {
    struct Shot {
        const char* what;
        int turn;            ///< wall rotate, degrees
        int squashFrom;      ///< first frame in squash mode (300: never)
        int firmAgainFrom;   ///< first frame back in firm mode
        double fps;
        std::uint64_t hash;
    } shots[] = {
        {"firm, squash in mid-flight, firm again", 0, 40, 150, 60, 0x65d98248b4981712ull},
        {"firm against a wall turned by 355 degrees", 355, 300, 300, 60, 0xf4d3d6aaa81183a4ull},
        {"squash against a wall turned by 350 degrees, 24 frames a second", 350, 0, 300, 24, 0xbf4ceef98de187a5ull},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.what);
        freshBall();
        host[control::wallRotate] = s.turn;
        TraceHash trace;
        bool contact = false;
        for (int n = 0; n < 300; ++n) {
            host[control::squashMode] = n >= s.squashFrom && n < s.firmAgainFrom ? 1 : 0;
            frame(n / s.fps);
            contact = contact || ball.ballBehaviour.wallContact;
            trace.add(system());
        }
        EXPECT_TRUE(contact);  // the wall's inverse placement took part
        EXPECT_EQ(trace.value(), s.hash) << std::hex << trace.value();
    }
}

TEST(Trace, ChainOfUnequalMassesWithContactsAndTriangles) {
    // Masses 1, 1.5 and 2.5 in turn, an uneven chain whose springs start stretched or
    // compressed into contact, and triangles far from their rest angles, under gravity.
    ParticleSystem system(1.0 / 50.0);
    constexpr int n = 60;
    for (int i = 0; i < n; ++i) {
        const double spread = i % 3 == 0 ? 1.3 : (i % 3 == 1 ? 0.4 : 1.0005);
        system.addParticle(Vec3d(spread * i, 0.1 * (i % 5), 0.05 * i), Vec3d(0.3 * (i % 4), 0, -0.2),
                           1.0 + 0.5 * (i % 3 == 1) + 1.5 * (i % 3 == 2));
    }
    std::deque<SpringForce> springs;
    for (int i = 0; i + 1 < n; ++i) {
        SpringForce& s = springs.emplace_back(0.25, 0.6, 1.0, 0.5, 0.001);
        s.attach(system.particleAt(i));
        s.attach(system.particleAt(i + 1));
        s.addPair(0, 1);
        system.addForce(s);
    }
    std::deque<AngleForce> triangles;
    for (int i = 0; i + 4 < n; i += 7) {
        AngleForce& a = triangles.emplace_back(0.25, 0.6, Vec3d(1.0, 1.1, 1.0416), 0.001);
        for (int c = 0; c < 3; ++c) a.attach(system.particleAt(i + 2 * c));
        system.addForce(a);
    }
    GravityForce gravity;
    for (int i = 0; i < n; ++i) gravity.attach(system.particleAt(i));
    system.addForce(gravity);

    TraceHash trace;
    for (int k = 0; k < 300; ++k) {
        system.step();
        trace.add(system);
    }
    for (const Particle& p : system.particles) {
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(p.position[c]) && std::isfinite(p.velocity[c]));
    }
    EXPECT_EQ(trace.value(), 0xf369a285b55c7f51ull) << std::hex << trace.value();
}
