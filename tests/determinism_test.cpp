// Whole shots hashed bit for bit: any change to the order of floating-point operations, to
// the frame driver or to the behaviour shows here.
#include "tests/model_fixture.h"

#include <cstdint>
#include <cstring>

using namespace spring;
using namespace spring::testing;

namespace {

class DeterminismTest : public ModelTest {
protected:
    /// FNV-1a over the bits of every position and velocity after every frame of the shot.
    std::uint64_t shotHash(int frameCount, double fps) {
        std::uint64_t hash = 1469598103934665603ull;
        for (int n = 0; n < frameCount; ++n) {
            frame(n / fps);
            for (int i = 0; i < 20; ++i) {
                const Particle& p = particle(i);
                const double values[6] = {p.position.x, p.position.y, p.position.z,
                                          p.velocity.x, p.velocity.y, p.velocity.z};
                unsigned char bytes[sizeof values];
                std::memcpy(bytes, values, sizeof values);
                for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
            }
        }
        return hash;
    }
};

}  // namespace

TEST_F(DeterminismTest, DefaultFirmShot) {
    EXPECT_EQ(shotHash(300, 60), 0x698271098b17a9ffull);
}

TEST_F(DeterminismTest, SquashShot) {
    host[control::squashMode] = 1;
    EXPECT_EQ(shotHash(300, 60), 0xde6e02fd6155f6e2ull);
}

TEST_F(DeterminismTest, LandingShot) {
    host[control::wallX] = 20;
    EXPECT_EQ(shotHash(300, 60), 0x9a832c4a135e395full);
}
