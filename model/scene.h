#pragma once
// The ball as a particle system: twenty particles, 66 springs and a gravity force that is
// built switched off. Particle numbers 0 to 19 and force positions 0 to 66 are fixed here.

#include <array>
#include <deque>

#include "model/ball_geometry.h"
#include "physics/particle_system.h"
#include "physics/spring_force.h"

namespace spring {

/// Everything one build of the scene makes: the system refers to the forces, the scene owns
/// them all. Neither moves once built, so a Ball holds it through a pointer.
struct BallScene {
    ParticleSystem system{0.0};
    GravityForce gravity;
    std::deque<SpringForce> springs;  ///< a deque: registered forces must never move
    /// The system's particles by number, reached without the deque's arithmetic.
    std::array<Particle*, ballParticleCount> particles{};
};

/// Force positions of the scene.
constexpr std::int32_t sceneForceCount = 67;
constexpr std::int32_t gravityForceIndex = 66;

}  // namespace spring
