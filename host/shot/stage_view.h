#pragma once
// The host's two ways of drawing a frame around the plug-in's redraw: a picture on the stage
// through a camera, or the camera's matrices alone for a frame nobody keeps.

#include "host/gl/camera.h"
#include "host/gl/headless_gl.h"
#include "host/gl/stage.h"
#include "host/shot/shot.h"

namespace spring::host {

/// The stage through `camera`, into a picture of width x height.
class StageView final : public FrameView {
public:
    StageView(const Stage& stage, const LookAtCamera& camera, int width, int height)
        : stage_(stage), camera_(camera), width_(width), height_(height) {}
    void begin() const override { stage_.begin(camera_, width_, height_); }
    void end() const override { stage_.finish(); }

private:
    const Stage& stage_;
    LookAtCamera camera_;
    int width_, height_;
};

/// The camera's matrices for a picture of width x height, which the plug-in draws under (it
/// captures its placements from them), into `gl`'s surface, whose picture nobody reads.
class UnseenView final : public FrameView {
public:
    UnseenView(const Stage& stage, const LookAtCamera& camera, int width, int height, const HeadlessGL& gl)
        : stage_(stage), camera_(camera), width_(width), height_(height), gl_(gl) {}
    void begin() const override { stage_.beginUnseen(camera_, width_, height_, gl_.width(), gl_.height()); }
    void end() const override { gl_.flush(); }

private:
    const Stage& stage_;
    LookAtCamera camera_;
    int width_, height_;
    const HeadlessGL& gl_;
};

}  // namespace spring::host
