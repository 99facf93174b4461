#include "model/ball_behaviour.h"

#include <cmath>
#include <cstdint>

#include "model/ball.h"
#include "model/ball_geometry.h"
#include "model/controls.h"
#include "model/wall_contact.h"

namespace spring {

namespace {

constexpr double settleTolerance = 0.1;

}  // namespace

bool firmMode(HostInputs& host) { return host.controlValue(control::squashMode) == 0.0; }

bool BallBehaviour::update(Ball& ball, HostInputs& host) {
    keepShapeForMode(ball, host);
    holdSideways(ball, host);
    const bool settled = settle(ball);
    detectLanding(ball);
    const bool backed = backOff(ball, host);
    testWall(ball, host);
    return settled || backed;
}

void BallBehaviour::keepShapeForMode(Ball& ball, HostInputs& host) {
    if (firmMode(host))
        ball.shapeKeeping.enable(ball.ballSystem());
    else
        ball.shapeKeeping.disable(ball.ballSystem());
}

void BallBehaviour::holdSideways(Ball& ball, HostInputs& host) {
    if (!((wallContact && !firmMode(host)) || landed)) return;
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Vec3d& v = ball.particle(i).velocity;
        v.x = 0;
        v.y = 0;
    }
}

bool BallBehaviour::settle(Ball& ball) {
    if (!landed) return false;
    for (std::size_t k = 0; k < pinnedVertices.size(); ++k)
        ball.particle(pinnedVertices[k]).position = pinnedPositions[k];

    bool fallingBack = false;
    for (std::int32_t i = 0; i < ballParticleCount && !fallingBack; ++i)
        fallingBack = ball.particle(i).velocity.z < 0;
    if (fallingBack) {
        for (auto& force : ball.shapeKeeping.angleForces) force->damping = settleDamping;
    }

    // One-sided on purpose: a particle any distance below its target counts as there.
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        const Vec3d& p = ball.particle(i).position;
        const Vec3d& r = restPositions[static_cast<std::size_t>(i)];
        for (int c = 0; c < 3; ++c) {
            if (!(p[c] - r[c] <= settleTolerance)) return true;
        }
    }
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Particle& p = ball.particle(i);
        p.position = restPositions[static_cast<std::size_t>(i)];
        p.velocity = Vec3d();
    }
    return true;
}

void BallBehaviour::detectLanding(Ball& ball) {
    const double flightDistance = ball.flightVector.length();
    if (flightDistance > ball.particle(centreParticle).position.z) return;
    if (landed) {
        for (std::int32_t v : pinnedVertices) ball.particle(v).velocity = Vec3d();
        return;
    }
    for (std::size_t k = 0; k < pinnedVertices.size(); ++k)
        pinnedPositions[k] = ball.particle(pinnedVertices[k]).position;
    landed = true;
    // The settled shape is the undeformed ball, kept where vertex 10 touched down.
    const Vec3d shift = pinnedPositions[0] - ballPoints[static_cast<std::size_t>(pinnedVertices[0])];
    for (std::size_t i = 0; i < restPositions.size(); ++i) restPositions[i] = ballPoints[i] + shift;
}

bool BallBehaviour::backOff(Ball& ball, HostInputs& host) {
    if (landed || firmMode(host)) return false;
    ParticleSystem& system = ball.ballSystem();
    if (!backingOff && wallContact) {
        const double elapsed = host.currentTime() - firstContactTime;
        if (host.controlValue(control::backTime) < elapsed) {
            backingOff = true;
            backStepCount = 0;
            backFrameCount = host.controlValue(control::backInterval) / system.stepSize;
            const Vec3d b(0, 0, host.controlValue(control::backPosition));
            const Vec3d centre = ball.particle(centreParticle).position;
            for (std::int32_t i = 0; i < ballParticleCount; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                Particle& p = ball.particle(i);
                p.velocity = Vec3d();
                // The target is the undeformed shape mirrored in its y-z plane.
                const Vec3d& rest = ballPoints[k];
                restPositions[k] = (Vec3d(-rest.x, rest.y, rest.z) + b) + centre;
                backSteps[k] = (restPositions[k] - p.position) / backFrameCount;
            }
        }
    }
    if (!backingOff) return false;
    // Counting stops at the top instead of overflowing: a back-off whose frame count is NaN or
    // beyond 2^31 never ends, and a restored state may bring any count.
    if (backStepCount < INT32_MAX) ++backStepCount;
    // ">=" rather than "==": an interval shorter than one step truncates to zero steps and
    // must still end, on its first step.
    const bool done = static_cast<double>(backStepCount) >= std::trunc(backFrameCount);
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        Particle& p = ball.particle(i);
        if (done) {
            p.position = restPositions[k];
            wallContact = false;
            backingOff = false;
            p.velocity = Vec3d();
        } else {
            p.position += backSteps[k];
        }
    }
    return true;
}

void BallBehaviour::testWall(Ball& ball, HostInputs& host) {
    if (landed) return;
    // Ball::hitsWall for each particle, the wall's inverse fetched once for them all.
    const float* wall = ball.wallInverse.of(ball.wallMatrix);
    if (!wall) return;  // nothing drawn yet: there is no wall to hit
    // In flight the whole ball is plainly short of the wall: every particle fails the first
    // comparison, as the loop would find one by one.
    if (shortOfWall(ball.particles(), ballParticleCount, ball.ballMatrix, wall)) return;
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Particle& p = ball.particle(i);
        if (!insideWall(transformPoint(transformPoint(p.position, ball.ballMatrix), wall), host)) continue;
        if (firmMode(host)) {
            if (p.velocity.z > 0) p.velocity.z = (-host.controlValue(control::bounce)) * p.velocity.z;
        } else if (!backingOff) {
            p.velocity.z = 0;
        }
        wallContact = true;
        if (firstContactTime == 0.0) firstContactTime = host.currentTime();
    }
}

}  // namespace spring
