#include "plugin/host_services.h"

#include "plugin/controls.h"

namespace spring {

HostServices hostServices;
std::int32_t modelId = 0;

double controlValue(std::int32_t index) {
    if (hostServices.getControlValue) return hostServices.getControlValue(modelId, index);
    return controlDefault(index);
}

double currentTime() {
    return hostServices.currentTime ? hostServices.currentTime() : 0.0;
}

}  // namespace spring
