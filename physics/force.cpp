/*
 * Counts force changes process-wide, so systems know to replan, and adds gravity's pull.
 */
#include "physics/force.h"

#include <atomic>

namespace spring {

namespace {

std::atomic<std::uint64_t> epoch{1};

}  // namespace

std::uint64_t forceEpoch() { return epoch.load(std::memory_order_relaxed); }

// Atomic, but orders no other memory between threads.
void forcesChanged() { epoch.fetch_add(1, std::memory_order_relaxed); }

void GravityForce::apply() {
    for (Particle* p : particles) p->force += gravity * p->mass;
}

}  // namespace spring
