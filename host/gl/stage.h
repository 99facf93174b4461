#pragma once
// What the host draws around the plug-in in every frame: the camera, a cleared colour and
// depth buffer, its lighting model and a ground grid. The plug-in then draws into it.

#include "host/gl/camera.h"

namespace spring::host {

/// The ground the ball lands on (its lowest points rest at y = 0): the floor is a square
/// from -floorReach to floorReach in x and z.
constexpr double groundY = 0.0;
constexpr double floorReach = 200.0;
constexpr float floorColour[3] = {0.16f, 0.17f, 0.19f};

class Stage {
public:
    /// Needs a current OpenGL context; builds the floor and grid once, as display lists.
    /// A transparent stage clears to (0, 0, 0, 0) instead of its background colour, so that
    /// what is drawn comes out premultiplied by its coverage, ready for compositing.
    explicit Stage(bool transparent = false);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    /// Sets the viewport, clears, loads the camera into the projection matrix and the
    /// identity into the modelview matrix, sets the lighting and draws the floor and grid on
    /// this side of the wall. The plug-in's redraw follows.
    void begin(const LookAtCamera& camera, int width, int height) const;
    /// Where the pictures' lower left corner lies in the framebuffer from now on (a window
    /// that draws its picture beside its panels); (0, 0) until set. A window's framebuffer
    /// rasterises a picture in its top left corner to the pixel as a headless one of the
    /// picture's size does (elsewhere an edge may fall a pixel apart). What is cleared is the
    /// caller's to bound (the scissor).
    void placeAt(int x, int y) { originX_ = x, originY_ = y; }
    void begin(const OrbitCamera& camera, int width, int height) const { begin(camera.view(), width, height); }
    /// For a frame whose picture nobody keeps: only the camera's matrices for a picture of
    /// width x height, which the plug-in draws under (it captures its placements from them),
    /// and a viewport of the surface's own size; no clearing, lighting or floor, and the
    /// rasteriser discarding every primitive. No finish() follows.
    void beginUnseen(const LookAtCamera& camera, int width, int height, int surfaceWidth, int surfaceHeight) const;
    /// After the plug-in's redraw: the rest of the floor.
    void finish() const;

    /// The background colour of an opaque stage as the picture holds it, BGRA bytes.
    static const unsigned char backgroundBgra[4];

private:
    void loadCamera(const LookAtCamera& camera, int width, int height) const;

    bool transparent_;
    /// The projection as last loaded, for the camera and aspect it was made for: a render
    /// loads the same one every frame.
    mutable GlMatrix projection_{};
    mutable LookAtCamera projected_;
    mutable double aspect_ = 0.0;
    mutable bool projectionKnown_ = false;
    unsigned nearSide_ = 0, farSide_ = 0;  ///< display lists
    int originX_ = 0, originY_ = 0;
};

}  // namespace spring::host
