#pragma once
// What the ball does beside its forces: keeps or drops its shape, rebounds from or sticks
// to the wall, backs off from it, lands and settles. Works on the ball's particles directly,
// between the frame's time advance and its Euler step.

#include <array>
#include <cstdint>

#include "math/vecmath.h"
#include "model/host_inputs.h"

namespace spring {

class Ball;

/// The damping the landed ball's angle forces are given; the most any of them ever has.
constexpr double settleDamping = 0.3;

class BallBehaviour {
public:
    bool landed = false;          ///< final once set
    bool wallContact = false;     ///< cleared only by a completed back-off
    bool backingOff = false;
    double firstContactTime = 0.0;  ///< host time; recorded while 0.0, never cleared
    double backFrameCount = 0.0;    ///< back interval / step size at the start, unrounded
    std::int32_t backStepCount = 0;
    std::array<Vec3d, 4> pinnedPositions{};  ///< of pinnedVertices, at landing
    std::array<Vec3d, 20> restPositions{};   ///< settled shape, or back-off targets
    std::array<Vec3d, 20> backSteps{};       ///< displacement per back-off step

    /// One time step's worth on `ball`, whose behaviour this is; its system's stepSize holds
    /// the step. True when it may have moved a particle (it always may change velocities).
    bool update(Ball& ball, HostInputs& host);

private:
    void keepShapeForMode(Ball& ball, HostInputs& host);
    void holdSideways(Ball& ball, HostInputs& host);
    bool settle(Ball& ball);  ///< true when it moved particles
    void detectLanding(Ball& ball);
    bool backOff(Ball& ball, HostInputs& host);  ///< true when it moved particles
    void testWall(Ball& ball, HostInputs& host);
};

/// Control "zindral" read now: exactly 0.0 is firm mode, anything else squash mode.
bool firmMode(HostInputs& host);

}  // namespace spring
