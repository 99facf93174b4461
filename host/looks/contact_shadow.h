#pragma once
// A contact shadow: a soft dark patch on the floor under the ball, and on any face of a box
// the plug-in drew (the wall) that the ball comes near, darker and tighter as it comes
// closer. It grounds the ball in the picture; it is not a cast shadow of any light.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/drawing_record.h"

namespace spring::host {

/// One patch: a quad on its face, just off it, over which the patch's falloff is laid (a
/// disc, shadowFalloff(), in texture coordinates 0 to 1 each way), cut to the face's edges.
struct ShadowPatch {
    std::array<float, 12> corners{};   ///< x, y, z a corner, in model space, in turn round the quad
    std::array<float, 8> texture{};    ///< s, t a corner: where it lies on the falloff's square
    float darkness = 0.0f;             ///< at the middle, 0 to 1
};

/// The ball's points (x, y, z each, model space).
using BallPoints = std::vector<std::array<double, 3>>;

/// The patches of the ball at `ball` on the floor at height `floorY` and on the faces of
/// `boxes` it comes near; none where it is far from all of them.
std::vector<ShadowPatch> contactShadows(const BallPoints& ball, const std::vector<DrawnBox>& boxes, double floorY);

/// The darkness of a patch at the ball's nearest point `gap` from its surface, for a ball
/// of size (largest half-extent) `size`: darkest at a touch, none from 1.5 sizes away.
double shadowDarkness(double gap, double size);

/// The falloff across a patch at (s, t) of its square, 0 to 1 each way: 1 at the middle,
/// (1 - r^2)^2 at r from it (its edge at r = 1), 0 beyond.
double shadowFalloff(double s, double t);

}  // namespace spring::host
