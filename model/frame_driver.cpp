#include "model/frame_driver.h"

#include <GL/gl.h>

#include <cmath>

#include "model/ball_behaviour.h"
#include "model/rendering.h"
#include "model/scene.h"
#include "plugin/controls.h"
#include "plugin/host_services.h"

namespace spring {

Vec3d flightVector;
double heading = 0.0;
double elevation = 0.0;

namespace {

/// Advances smaller than this are not stepped (and not accumulated either).
constexpr double minimumAdvance = 0.0001;

void setUpLight() {
    static const GLfloat position[4] = {-3.0f, 0.0f, -2.0f, 1.0f};
    static const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT1);
    glDisable(GL_LIGHT0);
    // Set before the modelview matrix is reset: the light sits in the host's own frame.
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
}

}  // namespace

void aimAlong(const Vec3d& flight) {
    const double dx = flight.x, dy = flight.y, dz = flight.z;
    if (dx == 0.0 && dy == 0.0 && dz == 0.0) {
        elevation = 0;
        heading = 0;
        return;
    }
    const double h = std::sqrt(dx * dx + dz * dz);
    if (h == 0.0) {
        heading = 90;  // straight up or down: no horizontal part to turn toward
    } else if (dz <= 0) {
        heading = std::acos(dx / h) * degreesPerRadian + 90;
    } else {
        // Toward +z the turn mirrors: acos alone cannot tell the sign of dz.
        heading = 90 - std::acos(dx / h) * degreesPerRadian;
        if (heading < 0) heading += 360;
    }
    elevation = std::acos(h / flight.length()) * degreesPerRadian;
}

void runFrame() {
    if (!ballSystem) return;
    ParticleSystem& system = *ballSystem;
    const double startX = controlValue(control::startX);
    const double startY = controlValue(control::startY);
    const double startZ = controlValue(control::startZ);
    const double endX = controlValue(control::endX);
    const double endY = controlValue(control::endY);
    const double endZ = controlValue(control::endZ);
    flightVector = Vec3d(endX - startX, endY - startY, endZ - startZ);
    aimAlong(flightVector);

    const double t = currentTime();
    if (t - system.time > minimumAdvance && t > 0) {
        system.stepSize = t - system.time;
        ballBehaviour.update();
        system.step();
    } else {
        system.stepSize = 0.0;
    }
    system.time = t;  // follows the host exactly, whatever step() made of it

    setUpLight();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawModel();
}

}  // namespace spring
