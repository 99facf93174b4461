/*
 * Answers control, clock and drawing calls from memory and logs them. The static callbacks go
 * through `current`, so a host must be alive when they run. Draw calls land in one global list
 * that no host clears.
 */
#include "tests/fake_host.h"

namespace spring::testing {

FakeHost* FakeHost::current = nullptr;
std::vector<DrawCall> drawCalls;

FakeHost::FakeHost() { current = this; }
FakeHost::~FakeHost() {
    // An older host going away leaves a newer one in place.
    if (current == this) current = nullptr;
}

double FakeHost::read(std::int32_t modelId, std::int32_t index) {
    reads.emplace_back(modelId, index);
    // Looked up with find, so an unknown index reads as 0 without gaining an entry.
    auto it = values.find(index);
    return it == values.end() ? 0.0 : it->second;
}

double FakeHost::currentTime() {
    ++timeReads;
    return time;
}

void FakeHost::addControl(std::int32_t index, const char* label, float min, float max, float step,
                          float defaultValue) {
    current->registrations.push_back({index, label, min, max, step, defaultValue});
    // A value set before registration stays: with 7 already stored, a default of 5 changes
    // nothing.
    current->values.try_emplace(index, static_cast<double>(defaultValue));
}

double FakeHost::getControlValue(std::int32_t modelId, std::int32_t index) {
    return current->read(modelId, index);
}

double FakeHost::clock() { return current->currentTime(); }

}  // namespace spring::testing

// Stand-ins for the host's drawing library: record, draw nothing.
extern "C" void box(double width, double length, double height) {
    spring::testing::drawCalls.push_back({"box", width, length, height});
}
extern "C" void diffuse_color(double red, double green, double blue) {
    spring::testing::drawCalls.push_back({"diffuse_color", red, green, blue});
}
