#pragma once
// How many cores this process may run on, for the few places that choose how many threads
// of their own to start.

namespace spring {

/// The cores in the process's affinity mask (what `taskset` leaves it), at least 1.
int availableCores();
/// Whether a render has cores to spare for helper threads beside its drawing and encoding
/// (more than four): with fewer, Mesa's rasteriser threads and ffmpeg's input thread only
/// compete with them.
bool coresToSpare();

}  // namespace spring
