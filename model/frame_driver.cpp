#include "model/frame_driver.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "model/ball.h"
#include "model/ball_geometry.h"
#include "model/controls.h"

namespace spring {

namespace {

/// Advances smaller than this are not stepped (and not accumulated either).
constexpr double minimumAdvance = 0.0001;

/// Explicit Euler diverges once a step is long against the ball's damping: the landed, firm
/// ball, its angle forces at the settling damping, turns to NaN on steps from about 0.085.
/// Longer advances are integrated as equal steps; at 20 fps and faster a ball near its shape
/// still takes one step a frame.
constexpr double longestStep = 0.05;
/// Explicit Euler damps a velocity fed back with gain g only while step x g < 2. Summed corner
/// by corner, the angle forces' gain overestimates a deformed ball's several times over, which
/// also covers the springs' share left out here (at most 6, on the centre).
constexpr double gainMargin = 2.0;
/// Bounds the work of one frame: a minute of host time in steps of 0.05. A longer advance
/// is cut to this many steps of the longest stable length: no step ever grows past it.
constexpr int mostSteps = 1200;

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

/// Equal steps no longer than limit that cover time, the count bounded by budget; past the
/// bound the steps stay at limit and cover less. Returns the count and sets the step size.
int plan(ParticleSystem& system, double time, double limit, int budget) {
    if (time <= limit) {
        system.stepSize = time;
        return 1;
    }
    const double wanted = std::ceil(time / limit);  // infinite for an infinite time
    if (wanted <= budget) {
        system.stepSize = time / wanted;
        return static_cast<int>(wanted);
    }
    system.stepSize = limit;
    return budget;
}

}  // namespace

/// Advances the ball by the host's advance: the behaviour's update, then one Euler step, as
/// often as the plan says. An update can deform the ball at once (pins set on a landed ball,
/// a back-off's targets), so the plan for the rest of the frame is renewed when it does.
void Ball::integrate(HostInputs& host, double advance) {
    ParticleSystem& system = ballSystem();
    int steps = plan(system, advance, stepLimit(host), mostSteps);
    for (int k = 0; k < steps; ++k) {
        ballBehaviour.update(*this, host);
        const double limit = stepLimit(host);
        if (system.stepSize > limit) steps = k + plan(system, system.stepSize * (steps - k), limit, mostSteps - k);
        system.step();
    }
}

Aim aimAlong(const Vec3d& flight) {
    const double dx = flight.x, dy = flight.y, dz = flight.z;
    if (dx == 0.0 && dy == 0.0 && dz == 0.0) return Aim{};
    double heading;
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
    return Aim{heading, std::acos(h / flight.length()) * degreesPerRadian};
}

double Ball::stepLimit(HostInputs& host) {
    if (!(shapeKeeping.active || firmMode(host))) return longestStep;
    // An angle force's damping term feeds corner i the velocities of i and j through the
    // unnormalised sides e1 and e3: its gain, damping x (|e1| + |e3|), grows with the ball's
    // deformation. Every force counts with the settling damping, the most the behaviour gives
    // any of them, since a raise or a first build may come within this frame.
    ParticleSystem& system = ballSystem();
    std::array<double, ballParticleCount> gain{};
    for (const Triangle& t : ballTriangles) {
        const Vec3d& p0 = system.particleAt(t[0]).position;
        const Vec3d& p1 = system.particleAt(t[1]).position;
        const Vec3d& p2 = system.particleAt(t[2]).position;
        const double s01 = (p1 - p0).length(), s12 = (p2 - p1).length(), s20 = (p0 - p2).length();
        gain[static_cast<std::size_t>(t[0])] += settleDamping * (s01 + s12);
        gain[static_cast<std::size_t>(t[1])] += settleDamping * (s12 + s20);
        gain[static_cast<std::size_t>(t[2])] += settleDamping * (s20 + s01);
    }
    double most = 0.0;
    for (double g : gain) most = std::max(most, g);
    return most * longestStep > gainMargin ? gainMargin / most : longestStep;
}

void Ball::runFrame(HostInputs& host) {
    if (!built()) return;
    ParticleSystem& system = ballSystem();
    const double startX = host.controlValue(control::startX);
    const double startY = host.controlValue(control::startY);
    const double startZ = host.controlValue(control::startZ);
    const double endX = host.controlValue(control::endX);
    const double endY = host.controlValue(control::endY);
    const double endZ = host.controlValue(control::endZ);
    flightVector = Vec3d(endX - startX, endY - startY, endZ - startZ);
    const Aim aim = aimAlong(flightVector);
    heading = aim.heading;
    elevation = aim.elevation;

    const double t = host.currentTime();
    const double advance = t - system.time;
    if (advance > minimumAdvance && t > 0) {
        integrate(host, advance);
    } else {
        system.stepSize = 0.0;
    }
    system.time = t;  // follows the host exactly, whatever step() made of it

    setUpLight();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawModel(host);
}

}  // namespace spring
