#pragma once
// The standard streams as the host starts with them. A descriptor 0, 1 or 2 that is closed
// would be taken by the first file the host opens (its stop pipe, an output): the frames
// of a stream of frames or an error line would then go into it. So before anything else is opened,
// each closed one is opened on /dev/null, and the host remembers which were closed.

namespace spring::host {

/// Opens /dev/null as each of descriptors 0, 1 and 2 that is closed. The first thing main does.
void openStandardStreams();

/// Why standard output cannot take a stream of frames (an output named "-"), or null when it can: it
/// was closed when the host started, is /dev/null, or is a terminal.
const char* standardOutputRefusal();

}  // namespace spring::host
