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
    /// For a frame whose picture nobody keeps: only the camera's matrices for a picture of
    /// width x height, which the plug-in draws under (it captures its placements from them),
    /// and a viewport of the surface's own size; no clearing, lighting or floor. No finish()
    /// follows.
    void beginUnseen(const OrbitCamera& camera, int width, int height, int surfaceWidth, int surfaceHeight) const;
    /// After the plug-in's redraw: the rest of the floor.
    void finish() const;

private:
    static void loadCamera(const OrbitCamera& camera, int width, int height);

    unsigned nearSide_ = 0, farSide_ = 0;  ///< display lists
};

}  // namespace spring::host
