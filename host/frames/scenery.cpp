#include "host/frames/scenery.h"

#include <cmath>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/gl/stage.h"

namespace spring::host {

double linearOf(float shown) {
    return shown <= 0.04045f ? shown / 12.92 : std::pow((shown + 0.055) / 1.055, 2.4);
}

SceneryPart boxPart(const std::string& name, const DrawnBox& box) {
    const std::array<double, 16>& m = box.modelview;
    const std::array<double, 3>& extent = box.extent;
    SceneryPart part;
    part.name = name;
    part.colour = box.colour;
    // Corner i of the box lies at extent k along axis k where bit k of i is set.
    for (int i = 0; i < 8; ++i) {
        const double x = i & 1 ? extent[0] : 0.0, y = i & 2 ? extent[1] : 0.0, z = i & 4 ? extent[2] : 0.0;
        part.vertices.push_back({m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                                 m[2] * x + m[6] * y + m[10] * z + m[14]});
    }
    // The faces of the drawing library's box(), in its order: -x, +x, -y, +y, -z, +z.
    part.quads = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // An odd number of negative extents mirrors the box, and with it the winding; so does a
    // placement that mirrors.
    const double determinant = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                               m[8] * (m[1] * m[6] - m[5] * m[2]);
    const bool mirrored = (((extent[0] < 0) != (extent[1] < 0)) != (extent[2] < 0)) != (determinant < 0);
    if (mirrored)
        for (auto& q : part.quads) std::swap(q[1], q[3]);
    return part;
}

std::string boxName(std::size_t k) { return k == 0 ? "wall" : "wall" + std::to_string(k + 1); }

Scenery sceneryOf(const Drawing& drawing) {
    Scenery scenery;
    if (!drawing.colours.empty()) scenery.ballColour = drawing.colours.front();
    for (std::size_t k = 0; k < drawing.boxes.size(); ++k)
        scenery.parts.push_back(boxPart(boxName(k), drawing.boxes[k]));
    scenery.parts.push_back(floorPart());
    scenery.boxes = drawing.boxes;
    return scenery;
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

void requireFiniteCorners(const SceneryPart& part, const std::string& shownAs, const std::string& holds) {
    for (const auto& v : part.vertices)
        for (double c : v)
            if (!std::isfinite(static_cast<float>(c)))
                throw HostError("'" + shownAs + "': " + holds + ", and the " + part.name + " has a corner at " + shortest(c));
}

}  // namespace spring::host
