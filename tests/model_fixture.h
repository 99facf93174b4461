#pragma once
// In-process fixture for the model: a headless GL context, the fake host installed through
// the real entry points, and every piece of process-wide model state back at load values.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/headless_gl.h"
#include "model/ball_geometry.h"
#include "model/ball_behaviour.h"
#include "model/frame_driver.h"
#include "model/rendering.h"
#include "model/scene.h"
#include "model/shape_keeping.h"
#include "plugin/controls.h"
#include "plugin/host_services.h"
#include "tests/fake_host.h"

namespace spring::testing {

inline HeadlessGL& sharedGL() {
    static HeadlessGL gl(64, 64);
    return gl;
}

class ModelTest : public ::testing::Test {
protected:
    static constexpr std::int32_t id = 7;
    FakeHost host;

    void SetUp() override {
        sharedGL();
        ballBehaviour = BallBehaviour{};
        std::memset(ballMatrix, 0, sizeof ballMatrix);
        std::memset(wallMatrix, 0, sizeof wallMatrix);
        flightVector = Vec3d();
        heading = elevation = 0.0;
        drawCalls.clear();
        patchControl(0, &FakeHost::addControl, 0, 0, &FakeHost::getControlValue, 0, 0,
                     &FakeHost::currentTime, 0, 0);
        assignID(id);
        ASSERT_TRUE(init());
    }

    ParticleSystem& ball() { return *ballSystem; }
    Particle& particle(int i) { return ballSystem->particleAt(i); }

    /// One host frame at time t.
    void frame(double t) {
        host.time = t;
        redraw_driver(id, 0);
    }
    /// Frames n = first .. last - 1 at host time n / fps.
    void frames(int first, int last, double fps) {
        for (int n = first; n < last; ++n) frame(n / fps);
    }
};

}  // namespace spring::testing
