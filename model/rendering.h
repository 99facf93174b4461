#pragma once
// Drawing the ball and the wall, and capturing where each was placed.

namespace spring {

/// OpenGL's modelview matrices (16 floats, column-major, translation in 12 to 14) as the
/// last draw placed the ball and the wall. All zeros before the first draw.
extern float ballMatrix[16];
extern float wallMatrix[16];

/// Draws the ball at the start point, turned along the flight, and the wall box; captures
/// both placements. Expects the modelview matrix current and loaded with the identity.
void drawModel();

}  // namespace spring
