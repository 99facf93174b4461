#include "physics/force.h"

namespace spring {

void GravityForce::apply() {
    for (Particle* p : particles) p->force += gravity * p->mass;
}

}  // namespace spring
