#pragma once
// Reading the motion in the picture: ghosts of the ball some frames before and after the one
// shown, fainter the farther they are, and the path of its centre over the shot, drawn by the
// host over what the plug-in drew, from the frames' facts. In the jelly look a ghost is the
// jelly's smooth surface of its frame; either way the ghosts are drawn farthest first and a
// little behind their depth, so that a ghost where the ball is never fights it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/shot/frame_facts.h"
#include "host/shot/shot.h"

namespace spring::host {

class BallSurface;

struct OnionSkin {
    int ghosts = 0;   ///< each side of the frame shown
    int every = 4;    ///< frames between two ghosts
    bool trail = false;
    bool jelly = false;  ///< ghosts as the jelly look's smooth surface (faces permitting)
    std::array<float, 3> colour{0.8f, 0.3f, 0.8f};
    std::vector<std::array<std::int32_t, 3>> faces;  ///< the ball's surface (getBallMesh)

    /// Whether anything is asked for, before the ball's faces are known.
    bool asked() const { return ghosts > 0 || trail; }
    /// Whether anything can be drawn: a trail, or ghosts of a surface.
    bool any() const { return (ghosts > 0 && !faces.empty()) || trail; }
    /// Draws, under the camera the frame was drawn with (its eye at `eye`), the ghosts around
    /// frame n and the trail, from facts[0 to the last frame known]. Leaves OpenGL's state as
    /// it found it.
    void draw(const std::vector<FrameFacts>& facts, std::size_t n, const std::array<double, 3>& eye) const;

private:
    void drawGhost(const FrameFacts& facts, const std::array<float, 4>& colour, const std::array<double, 3>& eye) const;
    /// The smooth surface on `faces`, made when first needed (shared by copies: it only
    /// holds the operator and the last frame's points).
    mutable std::shared_ptr<BallSurface> smooth_;
    mutable std::vector<std::array<std::int32_t, 3>> smoothFaces_;
    mutable std::vector<float> shade_;  ///< a ghost's colour at each of its points, RGBA
};

/// A view that draws an onion skin after another view's frame.
class WithOnionSkin final : public FrameView {
public:
    WithOnionSkin(const FrameView& view, const OnionSkin& skin, const std::vector<FrameFacts>& facts, std::size_t n,
                  const std::array<double, 3>& eye)
        : view_(view), skin_(skin), facts_(facts), n_(n), eye_(eye) {}
    void begin() const override { view_.begin(); }
    void end() const override {
        view_.end();
        skin_.draw(facts_, n_, eye_);
    }

private:
    const FrameView& view_;
    const OnionSkin& skin_;
    const std::vector<FrameFacts>& facts_;
    std::size_t n_;
    std::array<double, 3> eye_;
};

}  // namespace spring::host
