#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "physics/angle_force.h"
#include "physics/particle_system.h"
#include "physics/spring_force.h"

using namespace spring;

namespace {

/// Adds a fixed vector to every attached particle and counts its calls.
class ConstantForce : public Force {
public:
    explicit ConstantForce(Vec3d f) : value(f) {}
    void apply() override {
        ++calls;
        for (Particle* p : particles) p->force += value;
    }
    Vec3d value;
    int calls = 0;
};

/// Overwrites velocities inside apply(), as springs and angle forces do.
class VelocitySetter : public Force {
public:
    void apply() override {
        for (Particle* p : particles) p->velocity = Vec3d(2, 0, 0);
    }
};

void expectVec(const Vec3d& v, double x, double y, double z, double tolerance = 0.0) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(ParticleSystem, CountsIndicesAndStableReferences) {
    ParticleSystem system(0.0);
    EXPECT_EQ(system.time, 0.0);
    system.addParticle(Vec3d(1, 0, 0), Vec3d(), 1.0);
    Particle* first = &system.particleAt(0);
    for (int i = 1; i < 1000; ++i) system.addParticle(Vec3d(i + 1, 0, 0), Vec3d(), 1.0);
    EXPECT_EQ(system.particleCount, 1000);
    EXPECT_EQ(system.stateSize(), 6000);
    EXPECT_EQ(first, &system.particleAt(0));  // adding never moves a particle
    EXPECT_EQ(system.particleAt(41).position.x, 42.0);
}

TEST(ParticleSystem, EveryParticleHasItsOwnAccumulatorPastTheFirstBlocks) {
    // Each particle pushed by its own x; the accumulators lie apart from the particles, in
    // blocks of a few thousand, and the step reads them alongside the particles.
    class PushByX : public Force {
    public:
        void apply() override {
            for (Particle* p : particles) p->force += Vec3d(p->position.x, 1, 0);
        }
    } push;
    ParticleSystem system(1.0);
    for (int i = 0; i < 10000; ++i) system.addParticle(Vec3d(i, 0, 0), Vec3d(), i % 2 ? 2.0 : 1.0);
    for (Particle& p : system.particles) push.attach(p);
    system.addForce(push);
    system.step();
    for (int i = 0; i < 10000; ++i) {
        const Particle& p = system.particleAt(i);
        ASSERT_EQ(p.force.x, i) << i;
        ASSERT_EQ(p.velocity.x, i / p.mass) << i;
        ASSERT_EQ(p.velocity.y, 1 / p.mass) << i;
    }
    system.clearForces();
    for (const Particle& p : system.particles) ASSERT_EQ(p.force.y, 0.0);
}

TEST(ParticleSystem, EulerStepIsExplicit) {
    // Uniform motion: position advances by velocity x step, velocity stays.
    ParticleSystem moving(0.5);
    moving.addParticle(Vec3d(), Vec3d(1, 0, 0), 1.0);
    moving.step();
    expectVec(moving.particleAt(0).position, 0.5, 0, 0);
    expectVec(moving.particleAt(0).velocity, 1, 0, 0);
    EXPECT_EQ(moving.time, 0.5);

    // A constant push: the first step only changes the velocity (forward Euler uses the old one).
    ParticleSystem pushed(0.5);
    pushed.addParticle(Vec3d(), Vec3d(), 2.0);
    ConstantForce push(Vec3d(4, 0, 0));
    push.attach(pushed.particleAt(0));
    pushed.addForce(push);
    pushed.step();
    expectVec(pushed.particleAt(0).velocity, 1, 0, 0);
    expectVec(pushed.particleAt(0).position, 0, 0, 0);
    expectVec(pushed.particleAt(0).force, 4, 0, 0);  // accumulators keep the last evaluation
    pushed.step();
    expectVec(pushed.particleAt(0).position, 0.5, 0, 0);
    expectVec(pushed.particleAt(0).velocity, 2, 0, 0);
}

TEST(ParticleSystem, ZeroStepAndEmptySystem) {
    ParticleSystem empty(0.25);
    ConstantForce unattached(Vec3d(1, 1, 1));
    empty.addForce(unattached);
    empty.step();
    EXPECT_EQ(unattached.calls, 1);
    EXPECT_EQ(empty.time, 0.25);

    // With step 0 integration changes nothing, but a velocity set inside apply() sticks.
    ParticleSystem still(0.0);
    still.addParticle(Vec3d(1, 2, 3), Vec3d(0, 0, 1), 1.0);
    VelocitySetter setter;
    setter.attach(still.particleAt(0));
    still.addForce(setter);
    still.step();
    expectVec(still.particleAt(0).position, 1, 2, 3);
    expectVec(still.particleAt(0).velocity, 2, 0, 0);
    EXPECT_EQ(still.time, 0.0);
}

TEST(ParticleSystem, VelocityChangedByAForceIsIntegrated) {
    ParticleSystem system(0.5);
    system.addParticle(Vec3d(), Vec3d(0, 0, 1), 1.0);
    VelocitySetter setter;
    setter.attach(system.particleAt(0));
    system.addForce(setter);
    system.step();
    expectVec(system.particleAt(0).position, 1, 0, 0);
}

TEST(ParticleSystem, StepIsTheEulerStepOverTheFlatStateBitForBit) {
    // Unequal masses, an inexact step, and springs that push, pull and strip velocities.
    struct Rig {
        ParticleSystem system{0.037};
        std::vector<std::unique_ptr<SpringForce>> springs;
        ConstantForce wind{Vec3d(0.3, -1.7, 0.11)};
        Rig() {
            const Vec3d at[4] = {{0, 0, 0}, {0.45, 0.1, 0}, {1.9, -0.3, 0.2}, {2.2, 0.7, -0.4}};
            for (int i = 0; i < 4; ++i) system.addParticle(at[i], Vec3d(0.2 * i, -0.1, 0.3), 0.5 + 1.25 * i);
            for (int i = 0; i < 4; ++i) {
                springs.push_back(std::make_unique<SpringForce>(0.25, 0.6, 1.0, 0.5, 0.001));
                springs.back()->attach(system.particleAt(i));
                springs.back()->attach(system.particleAt((i + 1) % 4));
                springs.back()->addPair(0, 1);
                system.addForce(*springs.back());
            }
            for (int i = 0; i < 4; ++i) wind.attach(system.particleAt(i));
            system.addForce(wind);
        }
    };
    Rig inPlace, flat;
    const auto n = static_cast<std::size_t>(flat.system.stateSize());
    std::vector<double> state(n), derivative(n);
    for (int k = 0; k < 200; ++k) {
        inPlace.system.step();
        flat.system.derivative(derivative.data());
        for (double& d : derivative) d *= flat.system.stepSize;
        flat.system.getState(state.data());
        for (std::size_t j = 0; j < n; ++j) state[j] += derivative[j];
        flat.system.setState(state.data());
        flat.system.time += flat.system.stepSize;
        for (int i = 0; i < 4; ++i) {
            const Particle& a = inPlace.system.particleAt(i);
            const Particle& b = flat.system.particleAt(i);
            const double bitsA[10] = {a.mass,       a.position.x, a.position.y, a.position.z, a.velocity.x,
                                      a.velocity.y, a.velocity.z, a.force.x,    a.force.y,    a.force.z};
            const double bitsB[10] = {b.mass,       b.position.x, b.position.y, b.position.z, b.velocity.x,
                                      b.velocity.y, b.velocity.z, b.force.x,    b.force.y,    b.force.z};
            ASSERT_EQ(std::memcmp(bitsA, bitsB, sizeof bitsA), 0) << "step " << k << ", particle " << i;
        }
        ASSERT_EQ(inPlace.system.time, flat.system.time);
    }
}

TEST(ParticleSystem, DisabledForcesAreSkippedAndErasedOnesSurvive) {
    ParticleSystem system(0.1);
    system.addParticle(Vec3d(), Vec3d(), 1.0);
    ConstantForce a(Vec3d(1, 0, 0)), b(Vec3d(0, 1, 0)), c(Vec3d(0, 0, 1)), d(Vec3d(1, 1, 1));
    for (ConstantForce* f : {&a, &b, &c, &d}) {
        f->attach(system.particleAt(0));
        system.addForce(*f);
    }
    b.enabled = false;
    system.step();
    EXPECT_EQ(b.calls, 0);
    expectVec(system.particleAt(0).force, 2, 1, 2);
    b.enabled = true;
    system.step();
    EXPECT_EQ(b.calls, 1);

    system.eraseForces(1, 3);
    ASSERT_EQ(system.forceCount(), 2);
    EXPECT_EQ(&system.forceAt(0), &a);
    EXPECT_EQ(&system.forceAt(1), &d);
    system.addForce(b);  // an erased force still exists and can come back
    EXPECT_EQ(&system.forceAt(2), &b);
    system.eraseForces(2, 2);
    EXPECT_EQ(system.forceCount(), 3);
}

TEST(Gravity, AddsMassTimesGravity) {
    ParticleSystem system(0.1);
    system.addParticle(Vec3d(), Vec3d(), 2.0);
    system.addParticle(Vec3d(), Vec3d(), 1.0);
    GravityForce gravity;
    expectVec(gravity.gravity, 0, -9.8, 0);
    gravity.attach(system.particleAt(0));
    gravity.attach(system.particleAt(1));
    gravity.attach(system.particleAt(1));  // attached twice: acts twice
    system.addForce(gravity);
    system.step();
    expectVec(system.particleAt(0).force, 0, -19.6, 0);
    expectVec(system.particleAt(0).velocity, 0, -0.98, 0, 1e-15);
    expectVec(system.particleAt(1).force, 0, -19.6, 0);

    Force base;
    base.attach(system.particleAt(0));
    system.eraseForces(0, 1);
    system.addForce(base);
    system.step();
    expectVec(system.particleAt(0).force, 0, 0, 0);
}

namespace {

struct SpringRig {
    ParticleSystem system{0.0};
    SpringForce spring{0.25, 0.6, 1.0, 0.5, 0.001};
    SpringRig(Vec3d aPosition, Vec3d aVelocity, Vec3d bVelocity = Vec3d()) {
        system.addParticle(aPosition, aVelocity, 1.0);
        system.addParticle(Vec3d(), bVelocity, 1.0);
        spring.attach(a());
        spring.attach(b());
        spring.addPair(0, 1);
    }
    Particle& a() { return system.particleAt(0); }
    Particle& b() { return system.particleAt(1); }
};

}  // namespace

TEST(Spring, ForcesBandAndContact) {
    struct Case {
        const char* what;
        Vec3d aPosition, aVelocity, bVelocity;
        Vec3d aForce, aVelocityAfter, bVelocityAfter;
    } cases[] = {
        {"stretched pulls together", {2, 0, 0}, {}, {}, {-0.6, 0, 0}, {}, {}},
        {"compressed pushes apart", {0.8, 0, 0}, {}, {}, {0.12, 0, 0}, {}, {}},
        {"dead band above rest", {1.0005, 0, 0}, {3, 1, 0}, {-2, 0, 0}, {}, {3, 1, 0}, {-2, 0, 0}},
        {"dead band below rest", {0.9995, 0, 0}, {3, 0, 0}, {}, {}, {3, 0, 0}, {}},
        {"contact pushes", {0.4, 0, 0}, {}, {}, {0.36, 0, 0}, {}, {}},
        {"contact never pulls, strips A", {0.4, 0, 0}, {10, 0, 0}, {}, {}, {0, 0, 0}, {}},
        {"contact keeps sideways part", {0.4, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0.36, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {"contact keeps B moving away", {0.4, 0, 0}, {}, {-1, 0, 0}, {0.11, 0, 0}, {}, {-1, 0, 0}},
        {"outside contact pulls", {0.6, 0, 0}, {10, 0, 0}, {}, {-2.26, 0, 0}, {10, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpringRig rig(c.aPosition, c.aVelocity, c.bVelocity);
        rig.spring.apply();
        expectVec(rig.a().force, c.aForce.x, c.aForce.y, c.aForce.z, 1e-12);
        expectVec(rig.b().force, -c.aForce.x, -c.aForce.y, -c.aForce.z, 1e-12);
        expectVec(rig.a().velocity, c.aVelocityAfter.x, c.aVelocityAfter.y, c.aVelocityAfter.z, 1e-12);
        expectVec(rig.b().velocity, c.bVelocityAfter.x, c.bVelocityAfter.y, c.bVelocityAfter.z, 1e-12);
    }
}

TEST(Spring, PairsRunInOrderAndSeeEarlierVelocityChanges) {
    // Particle 1 is shared: pair (0, 1) strips its velocity toward 0 first, so pair (1, 2),
    // a stretched spring, sees it at rest and adds only its stiffness term.
    ParticleSystem system(0.0);
    system.addParticle(Vec3d(0.4, 0, 0), Vec3d(), 1.0);
    system.addParticle(Vec3d(0, 0, 0), Vec3d(1, 0, 0), 1.0);
    system.addParticle(Vec3d(-2, 0, 0), Vec3d(), 1.0);
    SpringForce spring(0.25, 0.6, 1.0, 0.5, 0.001);
    for (int i = 0; i < 3; ++i) spring.attach(system.particleAt(i));
    spring.addPair(0, 1);
    spring.addPair(1, 2);
    spring.apply();
    expectVec(system.particleAt(1).velocity, 0, 0, 0, 1e-15);
    expectVec(system.particleAt(2).force, 0.6, 0, 0, 1e-12);
}

TEST(Spring, CoincidentEndsAddNothing) {
    SpringRig rig(Vec3d(), Vec3d(1, 2, 3), Vec3d(-1, 0, 0));
    rig.spring.apply();
    expectVec(rig.a().force, 0, 0, 0);
    expectVec(rig.b().force, 0, 0, 0);
    expectVec(rig.a().velocity, 1, 2, 3);
    expectVec(rig.b().velocity, -1, 0, 0);
}

namespace {

struct TriangleRig {
    ParticleSystem system{0.0};
    AngleForce force{0.25, 0.6, Vec3d(std::acos(0.5), std::acos(0.5), std::acos(0.5)), 0.001};
    TriangleRig(Vec3d p0, Vec3d p1, Vec3d p2, Vec3d v0 = {}, Vec3d v1 = {}, Vec3d v2 = {}) {
        system.addParticle(p0, v0, 1.0);
        system.addParticle(p1, v1, 1.0);
        system.addParticle(p2, v2, 1.0);
        for (int i = 0; i < 3; ++i) force.attach(system.particleAt(i));
    }
    Particle& corner(int i) { return system.particleAt(i); }
};

}  // namespace

TEST(AngleForce, EquilateralAddsNothingButHandsVelocitiesOn) {
    TriangleRig rig(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0.5, std::sqrt(3.0) / 2, 0), Vec3d(1, 0, 0),
                    Vec3d(0, 1, 0), Vec3d(0, 0, 1));
    rig.force.apply();
    for (int i = 0; i < 3; ++i) expectVec(rig.corner(i).force, 0, 0, 0);
    expectVec(rig.corner(0).velocity, 0, 1, 0);
    expectVec(rig.corner(1).velocity, 1, 0, 0);
    expectVec(rig.corner(2).velocity, 1, 0, 0);
}

TEST(AngleForce, RightTrianglePushesEachCornerTowardItsRest) {
    TriangleRig rig(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0));
    rig.force.apply();
    const double pi = std::acos(-1.0);
    const double r2 = std::sqrt(2.0), r5 = std::sqrt(5.0);
    expectVec(rig.corner(0).force, -(pi / 10) / r2, -(pi / 10) / r2, 0, 1e-6);
    expectVec(rig.corner(1).force, (pi / 20) * -2 / r5, (pi / 20) / r5, 0, 1e-6);
    expectVec(rig.corner(2).force, (pi / 20) / r5, (pi / 20) * -2 / r5, 0, 1e-6);
    for (int i = 0; i < 3; ++i) expectVec(rig.corner(i).velocity, 0, 0, 0);

    // Damping is read at every apply.
    TriangleRig damped(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(), Vec3d(1, 0, 0), Vec3d());
    damped.force.damping = 0.0;
    damped.force.apply();
    const Vec3d undamped = damped.corner(0).force;
    TriangleRig again(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0), Vec3d(), Vec3d(1, 0, 0), Vec3d());
    again.force.damping = 1.0;
    again.force.apply();
    EXPECT_NE(again.corner(0).force.x, undamped.x);
}

TEST(AngleForce, DegenerateCornersAddNoForceButStillHandVelocitiesOn) {
    const Vec3d a(1, 0, 0), b(0, 1, 0), c(0, 0, 1);
    struct Case {
        const char* what;
        Vec3d p0, p1, p2;
    } cases[] = {
        {"all three at one point", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        {"one side of zero length", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"flattened onto a line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {"corner on the opposite midpoint", {0.5, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        // dot(e1, e2) / (|e2| |e1|) rounds to 1.0000000000000002 here.
        {"cosine rounded past one", {0, 0, 0}, {-0.46144104511715756, 0.09599261893249778, 0.9142325629204537},
         {-0.46144104511715756 * 1.1108473459557466, 0.09599261893249778 * 1.1108473459557466,
          0.9142325629204537 * 1.1108473459557466}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TriangleRig rig(k.p0, k.p1, k.p2, a, b, c);
        rig.force.apply();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(rig.corner(i).force[j]));
        }
        expectVec(rig.corner(0).velocity, 0, 1, 0);
        expectVec(rig.corner(1).velocity, 1, 0, 0);
        expectVec(rig.corner(2).velocity, 1, 0, 0);
    }
}

// Forces keep their particles and pairs inside themselves up to a few; beyond that the array
// moves to the heap, and an element pushed from the array itself must survive the move.
TEST(SmallVector, KeepsOrderAcrossTheMoveToTheHeapAndWhenCopied) {
    SmallVector<int, 3> v;
    EXPECT_TRUE(v.empty());
    for (int i = 0; i < 3; ++i) v.push_back(10 * i);
    const int* inside = v.data();
    v.push_back(v[0]);  // grows while the value lives in the inline storage
    EXPECT_NE(v.data(), inside);
    for (int i = 4; i < 40; ++i) v.push_back(v[static_cast<std::size_t>(i - 1)] + 1);
    ASSERT_EQ(v.size(), 40u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[2], 20);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(v[39], 36);
    SmallVector<int, 3> copy = v;
    copy.push_back(-1);
    ASSERT_EQ(copy.size(), 41u);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), copy.begin()));
    SmallVector<int, 3> small;
    small.push_back(7);
    copy = small;  // shrinking into heap storage keeps it
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], 7);
    small = v;
    EXPECT_EQ(small.size(), 40u);
    EXPECT_EQ(small[39], 36);
}

// A spring of two particles and one pair, and a triangle, fit inside the force.
TEST(SmallVector, ASpringAndAnAngleForceNeedNoHeapBlock) {
    ParticleSystem system(0.01);
    for (int i = 0; i < 3; ++i) system.addParticle(Vec3d(i, 0, 0), Vec3d(), 1.0);
    SpringForce s(0.1, 1.0, 1.0, 0.5, 0.01);
    s.attach(system.particleAt(0));
    s.attach(system.particleAt(1));
    s.addPair(0, 1);
    AngleForce a(0.1, 1.0, Vec3d(1, 1, 1), 0.01);
    for (int i = 0; i < 3; ++i) a.attach(system.particleAt(i));
    const auto inside = [](const void* data, const void* object, std::size_t size) {
        const auto* d = static_cast<const unsigned char*>(data);
        const auto* o = static_cast<const unsigned char*>(object);
        return d >= o && d < o + size;
    };
    EXPECT_TRUE(inside(s.particles.data(), &s, sizeof s));
    EXPECT_TRUE(inside(s.pairs.data(), &s, sizeof s));
    EXPECT_TRUE(inside(a.particles.data(), &a, sizeof a));
    EXPECT_EQ(a.particles[2], &system.particleAt(2));
}

namespace {

/// Moves its particles inside apply(), out by an offset and back on the next call: a force
/// that the system's planned pass knows nothing of, and that changes what the springs before
/// it measured.
class Mover : public Force {
public:
    void apply() override {
        const Vec3d offset(0.3, -0.2, 0.1);
        for (Particle* p : particles) p->position += out_ ? offset : -offset;
        out_ = !out_;
    }

private:
    bool out_ = true;
};

/// The step as each force's own apply() in list order would make it, without any plan.
void referenceStep(ParticleSystem& system) {
    system.clearForces();
    for (Force* f : system.forces)
        if (f->enabled) f->apply();
    const double h = system.stepSize;
    for (Particle& p : system.particles) {
        const Vec3d v = p.velocity, f = p.force;
        p.position = Vec3d(p.position.x + v.x * h, p.position.y + v.y * h, p.position.z + v.z * h);
        p.velocity = Vec3d(v.x + (f.x / p.mass) * h, v.y + (f.y / p.mass) * h, v.z + (f.z / p.mass) * h);
    }
    system.time += system.stepSize;
}

void expectSameParticles(const ParticleSystem& a, const ParticleSystem& b, int step) {
    for (std::size_t i = 0; i < a.particles.size(); ++i) {
        const Particle& x = a.particles[i];
        const Particle& y = b.particles[i];
        const double bitsA[9] = {x.position.x, x.position.y, x.position.z, x.velocity.x, x.velocity.y,
                                 x.velocity.z, x.force.x,    x.force.y,    x.force.z};
        const double bitsB[9] = {y.position.x, y.position.y, y.position.z, y.velocity.x, y.velocity.y,
                                 y.velocity.z, y.force.x,    y.force.y,    y.force.z};
        ASSERT_EQ(std::memcmp(bitsA, bitsB, sizeof bitsA), 0) << "step " << step << ", particle " << i;
    }
}

/// Triangles in their rest shape, whose velocities differ only slightly so that they keep it
/// and hand them on, and a triangle out of it; springs along some of their sides and not
/// others, springs in their band, out of it and in contact, a spring of several pairs, a
/// disabled spring, gravity, and optionally a force that moves a particle between the springs
/// and the triangles.
struct PlanRig {
    ParticleSystem system{0.01};
    std::deque<SpringForce> springs;
    std::deque<AngleForce> triangles;
    GravityForce gravity;
    Mover mover;

    explicit PlanRig(bool withMover) {
        const double h = std::sqrt(3.0) / 2;
        const Vec3d at[8] = {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {1.5, h, 0}, {3, 0, 0}, {4.2, 0.3, 0.1}, {3.1, 1.4, -0.2},
                             {3.3, 0.2, 0}};
        for (int i = 0; i < 4; ++i) system.addParticle(at[i], Vec3d(0.5 + 1e-5 * i, -0.25, 1e-5 * (i % 2)), 1.0);
        for (int i = 4; i < 8; ++i) system.addParticle(at[i], Vec3d(0.1 * i, -0.05 * i, 0.02), 1.0 + 0.5 * (i % 3));
        const auto spring = [&](int a, int b, double rest) {
            SpringForce& s = springs.emplace_back(0.25, 0.6, rest, 0.5, 0.001);
            s.attach(system.particleAt(a));
            s.attach(system.particleAt(b));
            s.addPair(0, 1);
            system.addForce(s);
            return &s;
        };
        const double third = std::acos(0.5);
        const auto triangle = [&](int a, int b, int c, Vec3d rest) {
            AngleForce& t = triangles.emplace_back(0.25, 0.6, rest, 0.001);
            for (int i : {a, b, c}) t.attach(system.particleAt(i));
            system.addForce(t);
        };
        spring(0, 1, 1.0);      // the equilateral 0 1 2, in its band
        spring(1, 2, 1.0);
        spring(2, 0, 1.0005);   // just short of the band's upper edge, 1.001
        spring(4, 7, 1.0);      // in contact: 0.36 apart
        spring(4, 5, 0.9);      // pushes
        SpringForce& several = springs.emplace_back(0.1, 0.6, 1.45, 0.5, 0.001);
        for (int i : {4, 5, 6}) several.attach(system.particleAt(i));
        several.addPair(0, 1);
        several.addPair(1, 2);
        several.addPair(2, 0);
        system.addForce(several);
        spring(5, 6, 7.0)->enabled = false;
        gravity.attach(system.particleAt(4));
        gravity.attach(system.particleAt(6));
        system.addForce(gravity);
        if (withMover) {
            mover.attach(system.particleAt(0));
            system.addForce(mover);
        }
        triangle(0, 1, 2, Vec3d(third, third, third));
        triangle(1, 3, 2, Vec3d(third, third, third));  // sides 1 3 and 3 2 without a spring
        spring(6, 7, 1.3);
        triangle(4, 5, 6, Vec3d(1.0, 1.1, 1.0416));
    }
};

}  // namespace

// A system plans its force pass once and keeps the plan while nothing changes; stepped so it
// must give each force's own apply() in turn, bit for bit, and take in every change before
// the next step.
TEST(ParticleSystem, ThePlannedPassIsEachForceInTurnBitForBit) {
    for (bool withMover : {false, true}) {
        SCOPED_TRACE(withMover ? "a force that moves particles" : "springs, gravity and triangles");
        PlanRig planned(withMover), reference(withMover);
        for (int k = 0; k < 120; ++k) {
            if (k == 40) {
                // Changes between steps: a force switched, one taken out, one attached to more.
                for (PlanRig* rig : {&planned, &reference}) {
                    rig->springs[4].enabled = false;
                    rig->system.eraseForces(3, 4);
                    rig->gravity.attach(rig->system.particleAt(5));
                }
            }
            if (k == 80) {
                for (PlanRig* rig : {&planned, &reference}) {
                    rig->springs[4].enabled = true;
                    rig->system.addForce(rig->springs[3]);
                }
            }
            planned.system.step();
            referenceStep(reference.system);
            expectSameParticles(planned.system, reference.system, k);
        }
    }
}

// The pass tells a spring inside its band from the square of its length; at each band edge
// and at the contact distance, walked across a last place at a time along a few directions,
// it must decide as the length itself decides.
TEST(ParticleSystem, ThePlannedPassTellsTheBandAsTheLengthDoes) {
    // A spring's band edges, and the contact distance of a spring whose band holds it (below
    // its band, the length decides anyway).
    const struct Edge {
        double restLength, contactDistance, at;
    } edges[] = {{1.0, 0.5, 0.999}, {1.0, 0.5, 1.001}, {0.5, 0.5003, 0.5003}};
    const Vec3d directions[] = {{1, 0, 0}, {0.6, 0.8, 0}, {0.48, -0.6, 0.64},
                                {-0.2672612419124244, 0.5345224838248488, 0.8017837257372732}};
    for (const Edge& edge : edges) {
        for (const Vec3d& direction : directions) {
            double length = edge.at;
            for (int k = 0; k < 30; ++k) length = std::nextafter(length, 0.0);
            for (int k = 0; k < 60; ++k, length = std::nextafter(length, 2.0)) {
                ParticleSystem planned(0.01), reference(0.01);
                SpringForce a(0.25, 0.6, edge.restLength, edge.contactDistance, 0.001),
                    b(0.25, 0.6, edge.restLength, edge.contactDistance, 0.001);
                for (auto [system, spring] : {std::pair{&planned, &a}, std::pair{&reference, &b}}) {
                    system->addParticle(direction * length, Vec3d(1, 2, 3), 1.0);
                    system->addParticle(Vec3d(), Vec3d(-1, 0.5, 0.25), 1.0);
                    spring->attach(system->particleAt(0));
                    spring->attach(system->particleAt(1));
                    spring->addPair(0, 1);
                    system->addForce(*spring);
                }
                planned.step();
                referenceStep(reference);
                SCOPED_TRACE(length);
                expectSameParticles(planned, reference, k);
            }
        }
    }
}
