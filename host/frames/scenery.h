#pragma once
// What a mesh format writes beside the ball: the boxes the plug-in drew (the wall) where it
// drew them, and the floor the stage draws, in model space, with the colours they are drawn in.

#include <array>
#include <string>
#include <vector>

#include "host/session/drawing_record.h"

namespace spring::host {

/// A static mesh of quads and triangles, each wound counter-clockwise seen from outside.
struct SceneryPart {
    std::string name;                            ///< "wall", "floor", "collider 1", "goal"
    std::array<float, 3> colour{};               ///< diffuse, as OpenGL is given it
    std::vector<std::array<double, 3>> vertices; ///< model space
    std::vector<std::array<int, 4>> quads;       ///< indices into vertices
    std::vector<std::array<int, 3>> triangles;   ///< indices into vertices
};

struct Scenery {
    /// The ball's diffuse colour: the first the plug-in set in the frame, as it draws the
    /// ball before its boxes; OpenGL's default without one.
    std::array<float, 3> ballColour{0.8f, 0.8f, 0.8f};
    /// The boxes drawn ("wall", "wall2", ...), the floor, then what directs the shot: its
    /// colliders and its goal, where the render puts them.
    std::vector<SceneryPart> parts;
    std::vector<DrawnBox> boxes;  ///< the boxes as drawn, for what touches them
};

/// A colour as OpenGL draws it (what the screen shows) as glTF and USD want it: linear.
double linearOf(float shown);

/// The scenery of a frame the plug-in drew as `drawing` records it. The plug-in loads the
/// identity before it places anything, so a box's modelview matrix is its place in model space.
Scenery sceneryOf(const Drawing& drawing);
/// The name of the `k`th box the plug-in drew, from 0: "wall", "wall2", ...
std::string boxName(std::size_t k);
/// A box of `extent` from the origin of `modelview`'s frame, as the drawing library draws it.
SceneryPart boxPart(const std::string& name, const DrawnBox& box);
/// The floor: one quad facing up at ground height.
SceneryPart floorPart();

/// Throws HostError naming the output `shownAs` unless every corner of `part` is finite as a
/// 32-bit float, which `holds` says its format holds ("glTF holds finite 32-bit numbers").
void requireFiniteCorners(const SceneryPart& part, const std::string& shownAs, const std::string& holds);

}  // namespace spring::host
