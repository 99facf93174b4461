/*
 * Holds the fixed table of slider labels, ranges, steps and defaults, and looks a default up by
 * its one-based control index, which only works while the rows stay in index order.
 */
#include "model/controls.h"

namespace spring {

// "back interval" defaults below its minimum and "back position" at its maximum: both are
// registered as they stand; clamping is the host's matter.
const std::array<ModelControl, 19> modelControls = {{
    {1, "start x", -5.0f, 5.0f, 0.01f, -4.0f},
    {2, "start y", 0.0f, 5.0f, 0.01f, 0.850650808352f},
    {3, "start z", -30.0f, -10.0f, 0.01f, -20.0f},
    {4, "end x", -5.0f, 5.0f, 0.01f, 4.0f},
    {5, "end y", 0.0f, 5.0f, 0.01f, 0.850650808352f},
    {6, "end z", -30.0f, -10.0f, 0.01f, -20.0f},
    {7, "wall x", 0.0f, 20.0f, 1.0f, 3.0f},
    {8, "wall y", -100.0f, 20.0f, 1.0f, -20.0f},
    {9, "wall z", -100.0f, 0.0f, 1.0f, -40.0f},
    {10, "wall rotate", 0.0f, 360.0f, 1.0f, 0.0f},
    {11, "wall width", 10.0f, 50.0f, 1.0f, 20.0f},
    {12, "wall length", 10.0f, 80.0f, 1.0f, 40.0f},
    {13, "wall height", 10.0f, 80.0f, 1.0f, 50.0f},
    {14, "velocity z", 0.0f, 20.0f, 0.01f, 5.0f},
    {15, "zindral", 0.0f, 1.0f, 1.0f, 0.0f},
    {16, "back position", -5.0f, -2.0f, 1.0f, -2.0f},
    {17, "back time", 1.0f, 30.0f, 1.0f, 3.0f},
    {18, "back interval", 1.0f, 10.0f, 1.0f, 0.5f},
    {19, "bounce", 0.1f, 1.0f, 0.1f, 0.5f},
}};

// Index 14 reads row 13 and gives 5.0. Indices 0 and 20 give 0.0, which is also the real default
// of "wall rotate" and "zindral", so the result alone does not reveal a bad index.
double controlDefault(std::int32_t index) {
    if (index < 1 || index > static_cast<std::int32_t>(modelControls.size())) return 0.0;
    return modelControls[static_cast<std::size_t>(index - 1)].defaultValue;
}

}  // namespace spring
