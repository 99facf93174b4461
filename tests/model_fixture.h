#pragma once
// In-process fixture for the model: a headless GL context, the fake host serving the default
// controls, and a Ball of the test's own, built as init builds it.

#include <gtest/gtest.h>

#include <cstring>

#include "host/gl/headless_gl.h"
#include "model/ball.h"
#include "model/ball_geometry.h"
#include "model/controls.h"
#include "model/frame_driver.h"
#include "tests/fake_host.h"

namespace spring::testing {

inline HeadlessGL& sharedGL() {
    static HeadlessGL gl(64, 64);
    return gl;
}

class ModelTest : public ::testing::Test {
protected:
    FakeHost host;
    Ball ball;

    ModelTest() {
        // What registering the controls leaves in a host: every control at its default.
        for (const ModelControl& c : modelControls) host[c.index] = c.defaultValue;
    }

    void SetUp() override {
        sharedGL();
        drawCalls.clear();
        ball.init(host);
    }

    /// A new ball as a first init builds it, with the controls as the host holds them now.
    void freshBall() {
        ball = Ball();
        ball.init(host);
    }

    ParticleSystem& system() { return ball.ballSystem(); }
    Particle& particle(int i) { return ball.particle(i); }

    /// One host frame at time t.
    void frame(double t) {
        host.time = t;
        ball.runFrame(host);
    }
    /// Frames n = first .. last - 1 at host time n / fps.
    void frames(int first, int last, double fps) {
        for (int n = first; n < last; ++n) frame(n / fps);
    }
};

}  // namespace spring::testing
