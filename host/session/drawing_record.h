#pragma once
// What the plug-in drew through the host's drawing library in one frame: its boxes where it
// placed them and the colours it chose. The host learns the scenery from this, not from what
// the plug-in's controls are called.

#include <array>
#include <vector>

namespace spring::host {

struct DrawnBox {
    std::array<double, 16> modelview{};  ///< OpenGL's, column-major: the box's corner frame
    std::array<double, 3> extent{};      ///< width, length, height along its x, y and z
    std::array<float, 3> colour{};       ///< diffuse
};

struct Drawing {
    std::vector<DrawnBox> boxes;
    std::vector<std::array<float, 3>> colours;  ///< every diffuse colour set, in order
};

/// Notes the drawing library's calls on this thread from now on, forgetting earlier ones.
void startRecording();
/// Stops noting, and hands over what was noted since startRecording().
Drawing stopRecording();

/// What the drawing library's boxes write on this thread, whatever masks the plug-in draws
/// under: a host that hides the plug-in's own drawing keeps its boxes whole, or as holdouts
/// (depth alone) for a layer that shows only what the host draws itself.
enum class BoxWrites { asMasked, whole, depthOnly };
void setBoxWrites(BoxWrites writes);

}  // namespace spring::host
