// A warm frame allocates nothing. This binary replaces operator new, in all its forms, with
// one that counts the calls made on the test's own thread while counting is on; the model
// is linked in-process and drives a Ball of the test's own, so each of its allocations goes
// through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "host/gl/headless_gl.h"
#include "testkit/quiet_host.h"

namespace {

thread_local bool counting = false;
thread_local long newCalls = 0;

void* allocate(std::size_t size) {
    if (counting) ++newCalls;
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counting) ++newCalls;
    const auto a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, (size + a - 1) / a * a);  // a multiple of the alignment
}

/// Operator new calls made by the test's thread while f runs.
template <class F>
long newCallsDuring(F f) {
    newCalls = 0;
    counting = true;
    f();
    counting = false;
    return newCalls;
}

// The host's drawing library, drawing nothing; its calls are counted, which allocates nothing.
int boxCalls = 0;
int colourCalls = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

extern "C" void box(double, double, double) { ++boxCalls; }
extern "C" void diffuse_color(double, double, double) { ++colourCalls; }

using namespace spring;
using spring::testing::QuietHost;

namespace {

spring::HeadlessGL& gl() {
    static spring::HeadlessGL context(64, 64);
    return context;
}

}  // namespace

TEST(Allocation, TheCountSeesAllocationsOnThisThread) {
    EXPECT_EQ(newCallsDuring([] { std::vector<int> v(3); v.push_back(1); }), 2);
    int* volatile p = nullptr;
    EXPECT_EQ(newCallsDuring([&] { p = new int(1); }), 1);
    delete p;
}

TEST(Allocation, WarmFramesAllocateNothing) {
    gl();
    struct Case {
        const char* mode;
        double squash;
    } cases[] = {{"firm", 0.0}, {"squash", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QuietHost host;
        host.startShot(c.squash);
        // Half a second of flight: the first step builds what the mode needs, and the driver
        // has drawn everything once.
        for (int n = 0; n <= 30; ++n) host.frame(n);
        const Vec3d launched = host.ball.particle(12).position;
        boxCalls = colourCalls = 0;
        // The rest of the shot: the flight, the wall, and what follows in the mode.
        EXPECT_EQ(newCallsDuring([&] {
                      for (int n = 31; n < 300; ++n) host.frame(n);
                  }),
                  0);
        EXPECT_EQ(boxCalls, 269);  // every frame ran and drew
        EXPECT_EQ(colourCalls, 2 * 269);
        EXPECT_NE(host.ball.particle(12).position.z, launched.z);  // and stepped
        EXPECT_GT(host.ball.ballBehaviour.firstContactTime, 0.0);  // and met the wall
    }
}

TEST(Allocation, SwitchingShapeKeepingOnBuildsItsForces) {
    // The counter sees the model's own allocations: turning firm mode on builds 50 forces.
    gl();
    QuietHost host;
    host.startShot(1.0);
    for (int n = 0; n <= 30; ++n) host.frame(n);
    host.values[control::squashMode] = 0.0;
    EXPECT_GE(newCallsDuring([&] { host.frame(31); }), 50);
    EXPECT_EQ(newCallsDuring([&] { host.frame(32); }), 0);
}
