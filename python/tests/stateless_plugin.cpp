// A plug-in whose particles can be read but whose state cannot be saved: the five entry
// points and getParticleState and getBallMatrix, without saveState and loadState. Its one
// particle moves one unit along x a frame, so that a shot that lost its place shows it.

#include "interface/spring_plugin.h"

namespace {
int32_t frames = 0;
}  // namespace

extern "C" {

SPRING_EXPORT void patchControl(uintptr_t, SpringAddControl, uintptr_t, uintptr_t, SpringGetControlValue,
                                uintptr_t, uintptr_t, SpringCurrentTime, uintptr_t, uintptr_t) noexcept {}
SPRING_EXPORT void assignID(int32_t) noexcept {}
SPRING_EXPORT void getExportModelName(char* buffer) noexcept {
    const char name[] = "stateless";
    for (unsigned k = 0; k < sizeof name; ++k) buffer[k] = name[k];
}
SPRING_EXPORT bool init(void) noexcept { return true; }
SPRING_EXPORT void redraw_driver(int32_t, int32_t) noexcept { ++frames; }
SPRING_EXPORT int32_t getParticleState(double* out, int32_t capacity) noexcept {
    for (int32_t k = 0; k < capacity && k < 6; ++k) out[k] = k == 0 ? frames : 0.0;
    return 1;
}
SPRING_EXPORT void getBallMatrix(float* out) noexcept {
    for (int k = 0; k < 16; ++k) out[k] = k % 5 == 0 ? 1.0f : 0.0f;
}

}  // extern "C"
