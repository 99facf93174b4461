#include "host/viewer/layout.h"

#include <algorithm>
#include <cmath>

namespace spring::host {

Layout layOut(float width, float height, bool panels, float controlsWidth, float timelineHeight, double aspect) {
    Layout layout;
    Rect free{0.0f, 0.0f, width, height};
    if (panels) {
        const float side = std::min(controlsWidth, width / 2.0f);
        const float bottom = std::min(timelineHeight, height * 0.75f);
        layout.controls = {width - side, 0.0f, side, height};
        layout.timeline = {0.0f, height - bottom, width - side, bottom};
        free = {0.0f, 0.0f, width - side, height - bottom};
    }
    // The largest picture of the shot's aspect inside what is free, in whole pixels, in its
    // top left corner: where the window's framebuffer rasterises a picture exactly as a
    // headless one of its size does.
    const double across = std::max(1.0, std::floor(static_cast<double>(free.width)));
    const double down = std::max(1.0, std::floor(static_cast<double>(free.height)));
    double w = across, h = std::round(across / aspect);
    if (h > down) h = down, w = std::round(down * aspect);
    PictureRect& p = layout.picture;
    p.width = static_cast<int>(std::clamp(w, 1.0, across));
    p.height = static_cast<int>(std::clamp(h, 1.0, down));
    p.x = 0;
    p.y = 0;
    return layout;
}

float panelScale(float contentScale, float width, float height) {
    const float window = std::max(1.0f, std::min(height / 720.0f, width / 1280.0f));
    const float scale = std::max(1.0f, contentScale) * window;
    return std::max(1.0f, std::floor(scale * 4.0f + 0.01f) / 4.0f);
}

}  // namespace spring::host
