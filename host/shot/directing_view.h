#pragma once
// The directing in the picture: the colliders of the user's scene, shaded, and the goal, as
// the lines of the ball's surface where the goal puts it; drawn by the host over what the
// plug-in drew, from the shot's director.

#include <array>

#include "host/shot/shot.h"

namespace spring::host {

/// The colours they are drawn in, and exported with.
constexpr std::array<float, 3> colliderColour = {0.55f, 0.57f, 0.62f};
constexpr std::array<float, 3> goalColour = {0.95f, 0.78f, 0.2f};

/// What of the directing a frame shows: the colliders in colour, as holdouts (in the depth
/// buffer alone, hiding what lies behind them) or not at all; the goal or not.
struct DirectingShown {
    enum class Colliders { colour, holdout, none };
    Colliders colliders = Colliders::colour;
    bool goal = true;
};

/// Draws `shot`'s directing at the host time of its last redraw, under the camera that frame
/// was drawn with, the modelview at the identity; leaves OpenGL's state as it found it.
/// Nothing for a shot without a director.
void drawDirecting(Shot& shot, DirectingShown shown);

/// A view that draws the directing after another view's frame.
class WithDirecting final : public FrameView {
public:
    WithDirecting(const FrameView& view, Shot& shot, DirectingShown shown = {}) : view_(view), shot_(shot), shown_(shown) {}
    void begin() const override { view_.begin(); }
    void end() const override {
        view_.end();
        drawDirecting(shot_, shown_);
    }

private:
    const FrameView& view_;
    Shot& shot_;
    DirectingShown shown_;
};

}  // namespace spring::host
