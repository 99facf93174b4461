#pragma once
// The host's service table and the model id, as the exports received them, and the model's
// inputs served through them.

#include <cstdint>

#include "model/host_inputs.h"
#include "interface/spring_plugin.h"

namespace spring {

/// The ten values of patchControl, by position (1 to 10). Only 2, 5 and 8 are ever called.
struct HostServices {
    std::uintptr_t service1 = 0;
    SpringAddControl addControl = nullptr;  ///< position 2: called by registerControls
    std::uintptr_t service3 = 0;
    std::uintptr_t service4 = 0;
    SpringGetControlValue getControlValue = nullptr;  ///< position 5: called by controlValue
    std::uintptr_t service6 = 0;
    std::uintptr_t service7 = 0;
    SpringCurrentTime currentTime = nullptr;  ///< position 8: called by currentTime()
    std::uintptr_t service9 = 0;
    std::uintptr_t service10 = 0;
};

extern HostServices hostServices;
extern std::int32_t modelId;

/// The host's step hook and its context, as setStepHook received them; null: none.
struct StepHook {
    SpringStepHook hook = nullptr;
    void* context = nullptr;
};
extern StepHook stepHook;

/// Control `index` (1 to 19) as the host holds it now; no copy is kept. Without a
/// getControlValue service the registered default is read instead (0.0 for an unknown index).
double controlValue(std::int32_t index);
/// The host's animation time now, or 0.0 without a currentTime service.
double currentTime();

/// Registers every row of the control table through the host's addControl, in index order
/// (nothing without one).
void registerControls();

/// The model's inputs as the host serves them: controlValue() and currentTime() above.
class ServiceInputs final : public HostInputs {
public:
    double controlValue(std::int32_t index) override { return spring::controlValue(index); }
    double currentTime() override { return spring::currentTime(); }
    bool directsSteps() override { return stepHook.hook != nullptr; }
    void directStep(SpringStep& step) override {
        if (stepHook.hook) stepHook.hook(stepHook.context, &step);
    }
};

}  // namespace spring
