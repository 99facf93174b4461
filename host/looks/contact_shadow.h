#pragma once
// A contact shadow: a soft dark patch on the floor under the ball, and on any face of a box
// the plug-in drew (the wall) that the ball comes near, darker and tighter as it comes
// closer. It grounds the ball in the picture; it is not a cast shadow of any light.

#include <array>
#include <cstdint>
#include <vector>

#include "host/session/drawing_record.h"

namespace spring::host {

struct ShadowPatch {
    std::vector<float> points;  ///< x, y, z a point, in model space, just off its surface
    std::vector<float> alpha;   ///< how dark each point is, 0 to 1
    std::vector<std::uint32_t> triangles;
};

/// The ball's points (x, y, z each, model space).
using BallPoints = std::vector<std::array<double, 3>>;

/// The patches of the ball at `ball` on the floor at height `floorY` and on the faces of
/// `boxes` it comes near; none where it is far from all of them.
std::vector<ShadowPatch> contactShadows(const BallPoints& ball, const std::vector<DrawnBox>& boxes, double floorY);

/// The darkness of a patch at the ball's nearest point `gap` from its surface, for a ball
/// of size (largest half-extent) `size`: darkest at a touch, none from 1.5 sizes away.
double shadowDarkness(double gap, double size);

}  // namespace spring::host
