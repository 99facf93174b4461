// A plug-in that misbehaves on purpose, for the host's tests. SPRING_MISBEHAVE says how and
// when: "WHAT@init" or "WHAT@N" (in the N-th redraw_driver, from 0) with WHAT from the table
// below, or "count=N": getParticleState returns N. SPRING_MISBEHAVE_MARK names a file it
// creates just before it misbehaves, so that a test knows when to act. Otherwise it has the
// five entry points and the extension, and draws nothing.
//
// It does not include the interface header: its exports may throw, which the header's
// declarations forbid.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Misbehaviour {
    const char* what;
    void (*act)();
    bool onward = false;  ///< again on every frame after the first
};

const Misbehaviour misbehaviours[] = {
    {"segfault", [] {
         volatile std::uintptr_t address = 16;  // no page there; not null, so no sanitizer takes it first
         *reinterpret_cast<volatile char*>(address) = 1;
     }},
    {"abort", [] { std::abort(); }},
    {"throw", [] { throw 42; }},  // not a std::exception
    {"exit", [] { std::exit(0); }},
    {"hang", [] {
         for (;;) pause();
     }},
    {"slow", [] { usleep(100000); }, true},  // a tenth of a second a frame
};

struct Plan {
    const Misbehaviour* act = nullptr;
    long when = -2;  ///< -1: init, else the frame
    bool countGiven = false;
    std::int32_t count = 0;
};

Plan plan() {
    Plan p;
    const char* text = std::getenv("SPRING_MISBEHAVE");
    if (!text) return p;
    const std::string s = text;
    if (s.rfind("count=", 0) == 0) {
        p.countGiven = true;
        p.count = static_cast<std::int32_t>(std::strtol(s.c_str() + 6, nullptr, 10));
        return p;
    }
    const auto at = s.find('@');
    for (const Misbehaviour& m : misbehaviours)
        if (s.compare(0, at, m.what) == 0) p.act = &m;
    p.when = s.compare(at + 1, std::string::npos, "init") == 0 ? -1 : std::strtol(s.c_str() + at + 1, nullptr, 10);
    return p;
}

const Plan planned = plan();
long frames = 0;

void misbehaveAt(long when) {
    if (!planned.act || !(when == planned.when || (planned.act->onward && when > planned.when))) return;
    if (const char* mark = std::getenv("SPRING_MISBEHAVE_MARK"); mark && when == planned.when)
        close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    planned.act->act();
}

}  // namespace

EXPORT void patchControl(std::uintptr_t, void*, std::uintptr_t, std::uintptr_t, void*, std::uintptr_t,
                         std::uintptr_t, void*, std::uintptr_t, std::uintptr_t) {}
EXPORT void assignID(std::int32_t) {}
EXPORT void getExportModelName(char* buffer) { std::memcpy(buffer, "misbehaving", 12); }
EXPORT bool init() {
    misbehaveAt(-1);
    return true;
}
EXPORT void redraw_driver(std::int32_t, std::int32_t) { misbehaveAt(frames++); }
EXPORT std::int32_t getParticleState(double* out, std::int32_t capacity) {
    if (planned.countGiven) return planned.count;
    for (std::int32_t k = 0; k < capacity && k < 6; ++k) out[k] = 0.0;
    return 1;
}
EXPORT void getBallMatrix(float* out) {
    for (int k = 0; k < 16; ++k) out[k] = k % 5 == 0 ? 1.0f : 0.0f;
}
