// The plug-in's entry points. Each is a trampoline: it checks what it is about to use,
// does its work inside one catch-all so that nothing ever unwinds into the host, and hands
// over to the model.

#include <algorithm>
#include <cstring>
#include <utility>

#include "model/ball.h"
#include "model/ball_geometry.h"
#include "plugin/host_services.h"
#include "interface/spring_plugin.h"

using namespace spring;

namespace {

/// The one shot the interface implies, from load to unload; nothing else of the model is
/// process-wide.
Ball ball;
ServiceInputs services;

}  // namespace

extern "C" {

void patchControl(uintptr_t service1, SpringAddControl addControl, uintptr_t service3,
                  uintptr_t service4, SpringGetControlValue getControlValue, uintptr_t service6,
                  uintptr_t service7, SpringCurrentTime currentTime, uintptr_t service9,
                  uintptr_t service10) noexcept {
    hostServices = HostServices{service1, addControl, service3, service4, getControlValue,
                                service6, service7, currentTime, service9, service10};
}

void assignID(int32_t id) noexcept { modelId = id; }

void getExportModelName(char* buffer) noexcept {
    static constexpr char name[] = "spring";
    static_assert(sizeof name == 7);
    if (buffer) std::memcpy(buffer, name, sizeof name);
}

bool init(void) noexcept {
    try {
        registerControls();
        ball.init(services);
        return true;
    } catch (...) {
        return false;
    }
}

void redraw_driver(int32_t id, int32_t /*unused*/) noexcept {
    modelId = id;
    try {
        ball.runFrame(services);
    } catch (...) {
    }
}

int32_t getParticleState(double* out, int32_t capacity) noexcept {
    if (!ball.built()) return 0;
    const int32_t count = ball.ballSystem().particleCount;
    if (!out || capacity <= 0) return count;
    const int32_t written = std::min(count, capacity / 6);
    for (int32_t i = 0; i < written; ++i) {
        const Particle& p = ball.particle(i);
        const double values[6] = {p.position.x, p.position.y, p.position.z,
                                  p.velocity.x, p.velocity.y, p.velocity.z};
        std::copy(values, values + 6, out + 6 * i);
    }
    return count;
}

void getBallMatrix(float* out) noexcept {
    if (out) std::copy(ball.ballMatrix, ball.ballMatrix + 16, out);
}

int32_t getBallMesh(int32_t* triangles, int32_t capacity) noexcept {
    if (!triangles || capacity <= 0) return surfaceTriangleCount;
    const int32_t written = std::min(surfaceTriangleCount, capacity / 3);
    for (int32_t k = 0; k < written; ++k) {
        const Triangle t = outwardFace(ballTriangles[static_cast<std::size_t>(k)]);
        std::copy(t.begin(), t.end(), triangles + 3 * k);
    }
    return surfaceTriangleCount;
}

int32_t saveState(void* out, int32_t capacity) noexcept {
    try {
        const std::size_t size = ball.savedSize();
        if (size != 0 && out && capacity >= 0 && static_cast<std::size_t>(capacity) >= size)
            ball.save(static_cast<unsigned char*>(out));
        return static_cast<int32_t>(size);
    } catch (...) {
        return 0;
    }
}

int32_t loadState(const void* data, int32_t size) noexcept {
    try {
        if (!data || size <= 0) return 0;
        // Into the ball in use when its scene fits the state, else built aside and swapped in
        // once it stands; refused, the ball in use stays as it was.
        return ball.restore(static_cast<const unsigned char*>(data), static_cast<std::size_t>(size)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void setStepHook(SpringStepHook hook, void* context) noexcept { stepHook = StepHook{hook, context}; }

}  // extern "C"
