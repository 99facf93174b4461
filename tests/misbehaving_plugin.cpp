// A plug-in that misbehaves on purpose, for the host's tests. SPRING_MISBEHAVE says how and
// when: "WHAT@init" or "WHAT@N" (in the N-th redraw_driver, from 0) with WHAT from the table
// below; "count=N": getParticleState returns N; "nan@N": its particle is at NaN from the
// N-th redraw on; "state=N": saveState answers N bytes, "state=layout" a state in the
// interface's format that is larger than its header says; "names": a model name and a
// control whose label hold control characters, the control's range NaN to infinity;
// "label=long": the control's label 10 kB of words, "label=utf8": bytes that are no UTF-8.
// SPRING_MISBEHAVE_MARK names a file it creates just before it misbehaves, so that a test
// knows when to act. Otherwise it has the five entry points, the extension (one particle,
// one face, a state of 16 bytes), one control "knob", and draws nothing.
//
// It does not include the interface header: its exports may throw, which the header's
// declarations forbid.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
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
    long nanFrom = -1;        ///< the redraw from which the particle is at NaN
    std::int32_t state = 16;  ///< what saveState answers
    bool layoutLie = false;
    bool names = false;
    std::string label = "knob";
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
    if (s.rfind("nan@", 0) == 0) {
        p.nanFrom = std::strtol(s.c_str() + 4, nullptr, 10);
        return p;
    }
    if (s == "state=layout") {
        p.layoutLie = true;
        p.state = 4000;
        return p;
    }
    if (s.rfind("state=", 0) == 0) {
        p.state = static_cast<std::int32_t>(std::strtol(s.c_str() + 6, nullptr, 10));
        return p;
    }
    if (s == "names") {
        p.names = true;
        return p;
    }
    if (s == "label=long") {
        p.label.clear();
        for (int k = 0; p.label.size() < 10000; ++k) p.label += "word" + std::to_string(k) + " ";
        return p;
    }
    if (s == "label=utf8") {
        p.label = "knob \xff\xfe half \xc3 cut \xe2\x82 over \xf8\x88\x80\x80\x80 end";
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
using AddControl = void (*)(std::int32_t, const char*, float, float, float, float);
AddControl addControl = nullptr;

void misbehaveAt(long when) {
    if (!planned.act || !(when == planned.when || (planned.act->onward && when > planned.when))) return;
    if (const char* mark = std::getenv("SPRING_MISBEHAVE_MARK"); mark && when == planned.when)
        close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    planned.act->act();
}

}  // namespace

EXPORT void patchControl(std::uintptr_t, void* add, std::uintptr_t, std::uintptr_t, void*, std::uintptr_t,
                         std::uintptr_t, void*, std::uintptr_t, std::uintptr_t) {
    addControl = reinterpret_cast<AddControl>(add);
}
EXPORT void assignID(std::int32_t) {}
EXPORT void getExportModelName(char* buffer) {
    const char* name = planned.names ? "mis\nbehaving\x1b[2J" : "misbehaving";
    std::memcpy(buffer, name, std::strlen(name) + 1);
}
EXPORT bool init() {
    misbehaveAt(-1);
    if (addControl) {
        if (planned.names)
            addControl(1, "bad\nlabel\x1b[31m", NAN, INFINITY, -INFINITY, 0.0f);
        else
            addControl(1, planned.label.c_str(), 0.0f, 10.0f, 1.0f, 0.0f);  // something for a wedge to vary
    }
    return true;
}
EXPORT void redraw_driver(std::int32_t, std::int32_t) { misbehaveAt(frames++); }
EXPORT std::int32_t getParticleState(double* out, std::int32_t capacity) {
    if (planned.countGiven) return planned.count;
    for (std::int32_t k = 0; k < capacity && k < 6; ++k) out[k] = 0.0;
    if (planned.nanFrom >= 0 && frames > planned.nanFrom && capacity > 0) out[0] = NAN;
    return 1;
}
EXPORT std::int32_t getBallMesh(std::int32_t* triangles, std::int32_t capacity) {
    for (std::int32_t k = 0; k < capacity && k < 3; ++k) triangles[k] = 0;
    return 1;
}
EXPORT std::int32_t saveState(void* out, std::int32_t capacity) {
    if (capacity < planned.state || !out) return planned.state;
    auto* bytes = static_cast<unsigned char*>(out);
    std::memset(bytes, 0, static_cast<std::size_t>(planned.state));
    if (planned.layoutLie) {
        // The interface's header: "SPRSTATE", version 1, a whole size of 2744, no angle forces.
        const std::uint32_t header[] = {1, 2744, 20, 67, 0};
        std::memcpy(bytes, "SPRSTATE", 8);
        std::memcpy(bytes + 8, header, sizeof header);
    }
    return planned.state;
}
EXPORT std::int32_t loadState(const void*, std::int32_t) { return 1; }
EXPORT void getBallMatrix(float* out) {
    for (int k = 0; k < 16; ++k) out[k] = k % 5 == 0 ? 1.0f : 0.0f;
}
