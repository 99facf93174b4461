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

/// A frame nobody sees: the camera's matrices for a picture of width x height, which the
/// plug-in draws under (it captures its placements from them), with nothing rasterised, into
/// `gl`'s surface. Its frames are handed to the driver every `flushEvery`: unread, they would
/// pile up in it, and each hand-over has its cost.
class UnseenView final : public FrameView {
public:
    UnseenView(const Stage& stage, const LookAtCamera& camera, int width, int height, const HeadlessGL& gl,
               unsigned flushEvery = 1)
        : stage_(stage), camera_(camera), width_(width), height_(height), gl_(gl), flushEvery_(flushEvery) {}
    void begin() const override { stage_.beginUnseen(camera_, width_, height_, gl_.width(), gl_.height()); }
    void end() const override {
        if (++frames_ % flushEvery_ == 0) gl_.flush();
    }

private:
    const Stage& stage_;
    LookAtCamera camera_;
    int width_, height_;
    const HeadlessGL& gl_;
    unsigned flushEvery_;
    mutable unsigned long frames_ = 0;
};

}  // namespace spring::host
