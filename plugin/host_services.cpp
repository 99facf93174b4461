/*
 * Holds the host's service table, the model id and the step hook for the whole process, and reads
 * controls and time through them, with a fallback while a service pointer is null.
 */
#include "plugin/host_services.h"

#include "model/controls.h"

namespace spring {

HostServices hostServices;
std::int32_t modelId = 0;
StepHook stepHook;

double controlValue(std::int32_t index) {
    // The id is read at each call, so the one last assigned is asked about.
    if (hostServices.getControlValue) return hostServices.getControlValue(modelId, index);
    return controlDefault(index);
}

double currentTime() {
    return hostServices.currentTime ? hostServices.currentTime() : 0.0;
}

void registerControls() {
    if (!hostServices.addControl) return;
    for (const ModelControl& c : modelControls)
        hostServices.addControl(c.index, c.label, c.min, c.max, c.step, c.defaultValue);
}

}  // namespace spring
