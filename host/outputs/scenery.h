#pragma once
// What a mesh format writes beside the ball: the wall box where the plug-in draws it and the
// floor the stage draws, in model space, with the colours they are drawn in.

#include <array>
#include <string>
#include <vector>

#include "host/controls.h"

namespace spring::host {

/// A static mesh of quads, each wound counter-clockwise seen from outside.
struct SceneryPart {
    std::string name;                            ///< "wall", "floor"
    std::array<float, 3> colour{};               ///< diffuse, as OpenGL is given it
    std::vector<std::array<double, 3>> vertices; ///< model space
    std::vector<std::array<int, 4>> quads;       ///< indices into vertices
};

/// The ball's diffuse colour as the plug-in draws it.
constexpr std::array<float, 3> ballColour = {0.8f, 0.3f, 0.8f};

/// The wall, from the controls the plug-in places it by ("wall x", "wall y", "wall z",
/// "wall rotate", "wall width", "wall length", "wall height") at their current values:
/// a box from its corner along the corner's x, y and z turned about the vertical. Nothing
/// when the plug-in did not register them all.
std::vector<SceneryPart> wallOf(const ControlTable& controls);
/// The floor: one quad facing up at ground height.
SceneryPart floorPart();

}  // namespace spring::host
