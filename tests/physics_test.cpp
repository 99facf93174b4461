#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
