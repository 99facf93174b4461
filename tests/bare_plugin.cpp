// A plug-in with the five entry points and nothing more: no controls, no drawing and no
// extension exports. Built with BARE_PLUGIN_WITHOUT_INIT it also lacks init.

#include "interface/spring_plugin.h"

extern "C" {

SPRING_EXPORT void patchControl(uintptr_t, SpringAddControl, uintptr_t, uintptr_t, SpringGetControlValue,
                                uintptr_t, uintptr_t, SpringCurrentTime, uintptr_t, uintptr_t) noexcept {}
SPRING_EXPORT void assignID(int32_t) noexcept {}
SPRING_EXPORT void getExportModelName(char* buffer) noexcept {
    const char name[] = "bare";
    for (unsigned k = 0; k < sizeof name; ++k) buffer[k] = name[k];
}
#ifndef BARE_PLUGIN_WITHOUT_INIT
SPRING_EXPORT bool init(void) noexcept { return true; }
#endif
SPRING_EXPORT void redraw_driver(int32_t, int32_t) noexcept {}

}  // extern "C"
