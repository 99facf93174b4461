#pragma once
// What the host draws around the plug-in in every frame: the camera, a cleared colour and
// depth buffer, its lighting model and a ground grid. The plug-in then draws into it.

#include "host/camera.h"

namespace spring::host {

class Stage {
public:
    /// Needs a current OpenGL context; builds the floor and grid once, as display lists.
    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    /// Sets the viewport, clears, loads the camera into the projection matrix and the
    /// identity into the modelview matrix, sets the lighting and draws the floor and grid on
    /// this side of the wall. The plug-in's redraw follows.
    void begin(const OrbitCamera& camera, int width, int height) const;
    /// After the plug-in's redraw: the rest of the floor.
    void finish() const;

private:
    unsigned nearSide_ = 0, farSide_ = 0;  ///< display lists
};

}  // namespace spring::host
