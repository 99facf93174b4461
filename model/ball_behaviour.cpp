#include "model/ball_behaviour.h"

#include <cmath>

#include "model/ball_geometry.h"
#include "model/frame_driver.h"
#include "model/rendering.h"
#include "model/scene.h"
#include "model/shape_keeping.h"
#include "model/wall_test.h"
#include "plugin/controls.h"
#include "plugin/host_services.h"

namespace spring {

BallBehaviour ballBehaviour;

namespace {

constexpr double settleTolerance = 0.1;

Particle& particle(std::int32_t i) { return ballSystem->particleAt(i); }

}  // namespace

bool firmMode() { return controlValue(control::zindral) == 0.0; }

void BallBehaviour::update() {
    keepShapeForMode();
    holdSideways();
    settle();
    detectLanding();
    backOff();
    testWall();
}

void BallBehaviour::keepShapeForMode() {
    if (firmMode())
        shapeKeeping.enable();
    else
        shapeKeeping.disable();
}

void BallBehaviour::holdSideways() {
    if (!((wallContact && !firmMode()) || landed)) return;
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Vec3d& v = particle(i).velocity;
        v.x = 0;
        v.y = 0;
    }
}

void BallBehaviour::settle() {
    if (!landed) return;
    for (std::size_t k = 0; k < pinnedVertices.size(); ++k)
        particle(pinnedVertices[k]).position = pinnedPositions[k];

    bool fallingBack = false;
    for (std::int32_t i = 0; i < ballParticleCount && !fallingBack; ++i)
        fallingBack = particle(i).velocity.z < 0;
    if (fallingBack) {
        for (auto& force : shapeKeeping.angleForces) force->damping = settleDamping;
    }

    // One-sided on purpose: a particle any distance below its target counts as there.
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        const Vec3d& p = particle(i).position;
        const Vec3d& r = restPositions[static_cast<std::size_t>(i)];
        for (int c = 0; c < 3; ++c) {
            if (!(p[c] - r[c] <= settleTolerance)) return;
        }
    }
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Particle& p = particle(i);
        p.position = restPositions[static_cast<std::size_t>(i)];
        p.velocity = Vec3d();
    }
}

void BallBehaviour::detectLanding() {
    const double flightDistance = flightVector.length();
    if (flightDistance > particle(centreParticle).position.z) return;
    if (landed) {
        for (std::int32_t v : pinnedVertices) particle(v).velocity = Vec3d();
        return;
    }
    for (std::size_t k = 0; k < pinnedVertices.size(); ++k)
        pinnedPositions[k] = particle(pinnedVertices[k]).position;
    landed = true;
    // The settled shape is the undeformed ball, kept where vertex 10 touched down.
    const Vec3d shift = pinnedPositions[0] - ballPoints[static_cast<std::size_t>(pinnedVertices[0])];
    for (std::size_t i = 0; i < restPositions.size(); ++i) restPositions[i] = ballPoints[i] + shift;
}

void BallBehaviour::backOff() {
    if (landed || firmMode()) return;
    ParticleSystem& system = *ballSystem;
    if (!backingOff && wallContact) {
        const double elapsed = currentTime() - firstContactTime;
        if (controlValue(control::backTime) < elapsed) {
            backingOff = true;
            backStepCount = 0;
            backFrameCount = controlValue(control::backInterval) / system.stepSize;
            const Vec3d b(0, 0, controlValue(control::backPosition));
            const Vec3d centre = particle(centreParticle).position;
            for (std::int32_t i = 0; i < ballParticleCount; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                Particle& p = particle(i);
                p.velocity = Vec3d();
                // The target is the undeformed shape mirrored in its y-z plane.
                const Vec3d& rest = ballPoints[k];
                restPositions[k] = (Vec3d(-rest.x, rest.y, rest.z) + b) + centre;
                backSteps[k] = (restPositions[k] - p.position) / backFrameCount;
            }
        }
    }
    if (!backingOff) return;
    ++backStepCount;
    // ">=" rather than "==": an interval shorter than one step truncates to zero steps and
    // must still end, on its first step.
    const bool done = static_cast<double>(backStepCount) >= std::trunc(backFrameCount);
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        Particle& p = particle(i);
        if (done) {
            p.position = restPositions[k];
            wallContact = false;
            backingOff = false;
            p.velocity = Vec3d();
        } else {
            p.position += backSteps[k];
        }
    }
}

void BallBehaviour::testWall() {
    if (landed) return;
    for (std::int32_t i = 0; i < ballParticleCount; ++i) {
        Particle& p = particle(i);
        if (!hitsWall(transformPoint(p.position, ballMatrix))) continue;
        if (firmMode()) {
            if (p.velocity.z > 0) p.velocity.z = (-controlValue(control::bounce)) * p.velocity.z;
        } else if (!backingOff) {
            p.velocity.z = 0;
        }
        wallContact = true;
        if (firstContactTime == 0.0) firstContactTime = currentTime();
    }
}

}  // namespace spring
