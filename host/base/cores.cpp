/*
 * Reads the scheduler's affinity mask; a failed query or an empty mask counts as one core.
 */
#include "host/base/cores.h"

#include <sched.h>

namespace spring {

int availableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    const int count = CPU_COUNT(&cores);
    return count > 0 ? count : 1;
}

bool coresToSpare() { return availableCores() > 4; }

}  // namespace spring
