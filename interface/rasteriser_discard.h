#pragma once
// How the plug-in and the host's drawing library tell a frame that nobody sees: the host
// turns on GL_RASTERIZER_DISCARD (OpenGL 3.0 on) for it, and then nothing drawn reaches a
// picture, while submitting it costs the driver more than the rest of the frame. Both skip
// their primitives then; the matrices they set, and the placements captured from them, stay.

#include <GL/gl.h>
#include <GL/glext.h>

namespace spring {

/// Whether the current context drops every primitive before rasterising it.
inline bool rasteriserDiscards() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && version[0] >= '3' && version[0] <= '9' && version[1] == '.' &&
           glIsEnabled(GL_RASTERIZER_DISCARD);
}

}  // namespace spring
