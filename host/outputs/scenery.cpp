#include "host/outputs/scenery.h"

#include <cmath>

#include "host/stage.h"

namespace spring::host {

namespace {

const Control* labelled(const ControlTable& controls, const char* label) {
    for (const Control& c : controls.controls())
        if (c.label == label) return &c;
    return nullptr;
}

}  // namespace

std::vector<SceneryPart> wallOf(const ControlTable& controls) {
    const char* labels[] = {"wall x", "wall y", "wall z", "wall rotate", "wall width", "wall length", "wall height"};
    double value[7];
    for (int k = 0; k < 7; ++k) {
        const Control* c = labelled(controls, labels[k]);
        if (!c) return {};
        value[k] = c->value;
    }
    // The plug-in places the wall with glTranslatef and glRotatef, so corner and angle are
    // taken as floats; the extents reach its box() as doubles.
    const double corner[3] = {static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
    const double turn = static_cast<float>(value[3]) * (3.14159265358979323846 / 180.0);
    const double c = std::cos(turn), s = std::sin(turn);
    const double extent[3] = {value[4], value[5], value[6]};

    SceneryPart wall;
    wall.name = "wall";
    wall.colour = {0.3f, 0.8f, 0.8f};
    // Corner i of the box lies at extent k along axis k where bit k of i is set.
    for (int i = 0; i < 8; ++i) {
        const double x = i & 1 ? extent[0] : 0.0, y = i & 2 ? extent[1] : 0.0, z = i & 4 ? extent[2] : 0.0;
        // A turn by `turn` about +y, as glRotatef(angle, 0, 1, 0) makes it.
        wall.vertices.push_back({corner[0] + c * x + s * z, corner[1] + y, corner[2] - s * x + c * z});
    }
    // The faces of the host's box(), in its order: -x, +x, -y, +y, -z, +z.
    wall.quads = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // An odd number of negative extents mirrors the box, and with it the winding.
    if (((extent[0] < 0) != (extent[1] < 0)) != (extent[2] < 0))
        for (auto& q : wall.quads) std::swap(q[1], q[3]);
    return {wall};
}

SceneryPart floorPart() {
    SceneryPart floor;
    floor.name = "floor";
    floor.colour = {floorColour[0], floorColour[1], floorColour[2]};
    floor.vertices = {{-floorReach, groundY, -floorReach}, {-floorReach, groundY, floorReach},
                      {floorReach, groundY, floorReach}, {floorReach, groundY, -floorReach}};
    floor.quads = {{0, 1, 2, 3}};
    return floor;
}

}  // namespace spring::host
