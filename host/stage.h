#pragma once
// What the host draws around the plug-in in every frame: the camera, a cleared colour and
// depth buffer, its lighting model and a ground grid. The plug-in then draws into it.

#include "host/camera.h"

namespace spring::host {

class Stage {
public:
    /// Needs a current OpenGL context; builds the grid once, as a display list.
    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    /// Sets the viewport, clears, loads the camera into the projection matrix and the
    /// identity into the modelview matrix, and draws the grid. Afterwards the plug-in's
    /// redraw may follow.
    void begin(const OrbitCamera& camera, int width, int height) const;

private:
    unsigned grid_ = 0;
};

}  // namespace spring::host
