#include "model/frame_driver.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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
    // stepLimit(), its shape measured only once the shape may have changed: after a step, or
    // after an update that moved particles.
    double shapeLimit = 0.0;
    bool measured = false;
    const auto limit = [&] {
        if (!(shapeKeeping.active || firmMode(host))) return longestStep;
        if (!measured) shapeLimit = measuredLimit();
        measured = true;
        return shapeLimit;
    };
    const bool directed = host.directsSteps();
    int steps = plan(system, advance, limit(), mostSteps);
    for (int k = 0; k < steps; ++k) {
        if (ballBehaviour.update(*this, host)) measured = false;
        const double l = limit();
        if (system.stepSize > l) steps = k + plan(system, system.stepSize * (steps - k), l, mostSteps - k);
        if (directed)
            directedStep(host);
        else
            system.step();
        measured = false;
    }
}

void Ball::directedStep(HostInputs& host) {
    ParticleSystem& system = ballSystem();
    const auto n = static_cast<std::size_t>(system.particleCount);
    StepScratch& s = scratch_;
    s.mass.resize(n);
    s.before.resize(6 * n);
    s.after.resize(6 * n);
    s.body.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.mass[i] = system.particles[i].mass;
        s.body[i] = static_cast<std::int32_t>(i);
    }
    // While the ball keeps its shape, its angle forces hand the centre's velocity on to every
    // particle of their triangles in each step: those move as one body.
    if (shapeKeeping.active) {
        std::int32_t first = ballParticleCount;
        for (const Triangle& t : ballTriangles)
            for (std::int32_t i : t) first = std::min(first, i);
        for (const Triangle& t : ballTriangles)
            for (std::int32_t i : t) s.body[static_cast<std::size_t>(i)] = first;
    }
    system.getState(s.before.data());
    SpringStep step{system.particleCount, system.time,   system.stepSize, ballMatrix,
                    s.mass.data(),        s.before.data(), s.after.data(), s.body.data()};
    system.step();
    system.getState(s.after.data());
    host.directStep(step);
    system.setState(s.after.data());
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

namespace {

/// The sides of ballTriangles, each particle pair once (30 edges and 12 spokes), and where
/// each triangle finds its sides 01, 12 and 20 among them: |a - b| and |b - a| have the same
/// bits, so a side shared by several triangles is measured once for all of them.
struct TriangleSides {
    std::array<ParticlePair, 3 * ballTriangles.size()> sides{};
    std::size_t count = 0;
    std::array<std::array<std::uint8_t, 3>, ballTriangles.size()> of{};
    /// The triangles' corners lie within the square root of this of the centre particle:
    /// the longest step, without a side measured. A side is no longer than its ends' distances
    /// from the centre together, so a particle's gain is at most settleDamping x R x the
    /// number of side ends other than the centre that its triangles add to it (90 for the
    /// centre itself: 30 triangles, 3 each), R being the farthest corner's distance; here
    /// that keeps its product with longestStep below gainMargin by a share of 1e-9, far
    /// beyond the rounding of some sixty sums and products.
    double nearEnough = 0.0;

    TriangleSides() {
        std::array<int, ballParticleCount> ends{};
        const auto away = [](std::int32_t p) { return p == centreParticle ? 0 : 1; };
        for (std::size_t t = 0; t < ballTriangles.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::int32_t a = ballTriangles[t][k], b = ballTriangles[t][(k + 1) % 3];
                std::size_t j = 0;
                while (j < count && !((sides[j][0] == a && sides[j][1] == b) || (sides[j][0] == b && sides[j][1] == a))) ++j;
                if (j == count) sides[count++] = {a, b};
                of[t][k] = static_cast<std::uint8_t>(j);
            }
            // Corner 0 adds sides 01 and 12, corner 1 sides 12 and 20, corner 2 sides 20 and 01.
            const Triangle& c = ballTriangles[t];
            const int e01 = away(c[0]) + away(c[1]), e12 = away(c[1]) + away(c[2]), e20 = away(c[2]) + away(c[0]);
            ends[static_cast<std::size_t>(c[0])] += e01 + e12;
            ends[static_cast<std::size_t>(c[1])] += e12 + e20;
            ends[static_cast<std::size_t>(c[2])] += e20 + e01;
        }
        const int most = *std::max_element(ends.begin(), ends.end());
        const double farthest = gainMargin / (longestStep * settleDamping * most) * (1 - 1e-9);
        nearEnough = farthest * farthest;
    }
};

const TriangleSides& triangleSides() {
    static const TriangleSides sides;
    return sides;
}

}  // namespace

double Ball::stepLimit(HostInputs& host) {
    return shapeKeeping.active || firmMode(host) ? measuredLimit() : longestStep;
}

double Ball::measuredLimit() {
    // An angle force's damping term feeds corner i the velocities of i and j through the
    // unnormalised sides e1 and e3: its gain, damping x (|e1| + |e3|), grows with the ball's
    // deformation. Every force counts with the settling damping, the most the behaviour gives
    // any of them, since a raise or a first build may come within this frame.
    const TriangleSides& sides = triangleSides();
    const Vec3d centre = particle(centreParticle).position;
    bool near = true;
    for (std::int32_t i = 0; i < centreParticle; ++i)
        near &= (particle(i).position - centre).lengthSquared() <= sides.nearEnough;  // false for NaN
    if (near) return longestStep;
    std::array<Vec3d, centreParticle + 1> p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = particle(static_cast<std::int32_t>(i)).position;
    std::array<double, 3 * ballTriangles.size()> side{};
    for (std::size_t j = 0; j < sides.count; ++j)
        side[j] = (p[static_cast<std::size_t>(sides.sides[j][1])] - p[static_cast<std::size_t>(sides.sides[j][0])]).length();
    std::array<double, ballParticleCount> gain{};
    for (std::size_t k = 0; k < ballTriangles.size(); ++k) {
        const Triangle& t = ballTriangles[k];
        const double s01 = side[sides.of[k][0]], s12 = side[sides.of[k][1]], s20 = side[sides.of[k][2]];
        gain[static_cast<std::size_t>(t[0])] += settleDamping * (s01 + s12);
        gain[static_cast<std::size_t>(t[1])] += settleDamping * (s12 + s20);
        gain[static_cast<std::size_t>(t[2])] += settleDamping * (s20 + s01);
    }
    double most = 0.0;
    for (double g : gain) most = std::max(most, g);
    return most * longestStep > gainMargin ? gainMargin / most : longestStep;
}

void Ball::advance(HostInputs& host) {
    if (!built()) return;
    ParticleSystem& system = ballSystem();
    const double startX = host.controlValue(control::startX);
    const double startY = host.controlValue(control::startY);
    const double startZ = host.controlValue(control::startZ);
    const double endX = host.controlValue(control::endX);
    const double endY = host.controlValue(control::endY);
    const double endZ = host.controlValue(control::endZ);
    flightVector = Vec3d(endX - startX, endY - startY, endZ - startZ);
    // The aim depends on the flight vector's bits alone, which seldom change between frames.
    if (!aimKnown_ || std::memcmp(&aimedAlong_, &flightVector, sizeof flightVector) != 0) {
        const Aim aim = aimAlong(flightVector);
        aimedAlong_ = flightVector;
        aimHeading_ = aim.heading;
        aimElevation_ = aim.elevation;
        aimKnown_ = true;
    }
    heading = aimHeading_;
    elevation = aimElevation_;

    const double t = host.currentTime();
    const double advance = t - system.time;
    if (advance > minimumAdvance && t > 0) {
        integrate(host, advance);
    } else {
        system.stepSize = 0.0;
    }
    system.time = t;  // follows the host exactly, whatever step() made of it
}

void Ball::runFrame(HostInputs& host) {
    if (!built()) return;
    advance(host);
    setUpLight();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawModel(host);
}

}  // namespace spring
