#pragma once
// The ball as a particle system: twenty particles, 66 springs and a gravity force that is
// built switched off. Particle numbers 0 to 19 and force positions 0 to 66 are fixed here.

#include "physics/particle_system.h"

namespace spring {

/// The model's one particle system; null until the first init.
extern ParticleSystem* ballSystem;

/// Builds a fresh ball launched along its own z at launchSpeed and makes it ballSystem.
/// The previous ball, if any, is released; shape keeping forgets what it built on it.
void buildScene();

/// Force positions of the scene.
constexpr std::int32_t sceneForceCount = 67;
constexpr std::int32_t gravityForceIndex = 66;

}  // namespace spring
