#pragma once
// A host for the tests: registers controls like the host application does, serves their
// values and an animation clock, and records what the plug-in asks of it. It serves a Ball
// in-process as its HostInputs, and a loaded module through the static callbacks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/host_inputs.h"
#include "interface/spring_plugin.h"

namespace spring::testing {

struct Registration {
    std::int32_t index;
    std::string label;
    float min, max, step, defaultValue;
};

struct FakeHost final : HostInputs {
    std::vector<Registration> registrations;
    std::map<std::int32_t, double> values;  ///< current control values; defaults once registered
    double time = 0.0;
    /// (model id, index) of each read; reads by a Ball in-process carry the id 0.
    std::vector<std::pair<std::int32_t, std::int32_t>> reads;
    int timeReads = 0;

    FakeHost();
    ~FakeHost();

    double& operator[](std::int32_t index) { return values[index]; }

    double controlValue(std::int32_t index) override { return read(0, index); }
    double currentTime() override;

    /// The service table's callbacks, answered by the host constructed last.
    static void addControl(std::int32_t index, const char* label, float min, float max, float step,
                           float defaultValue);
    static double getControlValue(std::int32_t modelId, std::int32_t index);
    static double clock();
    static FakeHost* current;

private:
    double read(std::int32_t modelId, std::int32_t index);
};

/// What the plug-in asked of the drawing library, in order.
struct DrawCall {
    std::string name;  ///< "box" or "diffuse_color"
    double a, b, c;
};
extern std::vector<DrawCall> drawCalls;

}  // namespace spring::testing
