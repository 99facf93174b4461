/*
 * Builds the ball's whole particle system from fixed tables and replaces the current one with it.
 * init() reads the launch speed from the host, then buildScene() makes all springs, adds particles
 * in number order and registers each spring once both its ends exist. Other code relies on these
 * positions, so the order of the loops is part of the result.
 */
#include "model/scene.h"

#include <memory>

#include "model/ball.h"
#include "model/ball_geometry.h"
#include "model/controls.h"

namespace spring {

namespace {

// Rest lengths are constants, not measured from ballPoints, so moving a point there leaves them
// unchanged.
struct SpringParameters {
    double damping, stiffness, restLength, contactDistance, tolerance;
};
constexpr SpringParameters mainSpring = {0.25, 0.6, 1.0, 0.5, 0.001};   // edges and spokes
constexpr SpringParameters farTie = {0.1, 0.6, 1.4510592, 0.5, 0.001};  // axis, far vertices
constexpr SpringParameters nearTie = {0.1, 0.6, 1.0, 0.5, 0.001};       // axis, near vertices

SpringForce& makeSpring(BallScene& scene, const SpringParameters& p) {
    return scene.springs.emplace_back(p.damping, p.stiffness, p.restLength, p.contactDistance,
                                      p.tolerance);
}

// The pair (0, 1) counts within this spring's own attachments: a is 0 and b is 1.
void connect(ParticleSystem& system, SpringForce& spring, std::int32_t a, std::int32_t b) {
    spring.attach(system.particleAt(a));
    spring.attach(system.particleAt(b));
    spring.addPair(0, 1);
    system.addForce(spring);
}

}  // namespace

void Ball::init(HostInputs& host) {
    // Must precede buildScene(), which gives every particle this speed along z.
    launchSpeed = host.controlValue(control::velocityZ);
    buildScene();
}

void Ball::buildScene() {
    auto scene = std::make_unique<BallScene>();
    ParticleSystem& system = scene->system;
    // Creation order sets the index: 0 to 41 here, then four per axis particle.
    for (std::int32_t k = 0; k < 42; ++k) makeSpring(*scene, mainSpring);
    for (std::int32_t g = 0; g < 6; ++g) {
        makeSpring(*scene, farTie);
        makeSpring(*scene, farTie);
        makeSpring(*scene, nearTie);
        makeSpring(*scene, nearTie);
    }

    const Vec3d launch(0.0, 0.0, launchSpeed);
    for (std::int32_t i = 0; i <= centreParticle; ++i)
        system.addParticle(ballPoints[static_cast<std::size_t>(i)], launch, 1.0);
    for (std::int32_t k = 0; k < 42; ++k) {
        const ParticlePair& pair = springPairs[static_cast<std::size_t>(k)];
        connect(system, scene->springs[static_cast<std::size_t>(k)], pair[0], pair[1]);
    }
    // For g = 5 the axis particle is 18 and its springs are 62 to 65; j = 0 and 1 get farTie, 2
    // and 3 nearTie, so each axisTies row must list its far vertices first.
    for (std::int32_t g = 0; g < 6; ++g) {
        const std::int32_t axis = 13 + g;
        system.addParticle(ballPoints[static_cast<std::size_t>(axis)], launch, 1.0);
        const AxisTie& tie = axisTies[static_cast<std::size_t>(g)];
        for (std::int32_t j = 0; j < 4; ++j)
            connect(system, scene->springs[static_cast<std::size_t>(42 + 4 * g + j)],
                    tie[static_cast<std::size_t>(j)], axis);
    }
    system.addParticle(ballPoints[19], launch, 1.0);
    for (std::int32_t i = 0; i < ballParticleCount; ++i) scene->particles[static_cast<std::size_t>(i)] = &system.particleAt(i);

    for (std::int32_t i = 0; i < ballParticleCount; ++i) scene->gravity.attach(system.particleAt(i));
    // Registered last, after springs 0 to 65, and kept in the list though disabled, so it holds
    // position 66.
    system.addForce(scene->gravity);
    scene->gravity.enabled = false;

    // The old ball goes only once the new one stands; the angle forces built on it go too.
    shapeKeeping.forget();
    scene_ = std::move(scene);
}

}  // namespace spring
