#pragma once
// Where the window's parts go: the control panel down the right edge, the timeline along the
// bottom, and the picture in the top left corner they leave, at the shot's own aspect, so
// that no panel ever lies over the 3D view. Hidden panels leave it the whole window.

namespace spring::host {

/// A rectangle of the window in its pixels, y down from the top.
struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

/// The picture's place in whole pixels.
struct PictureRect {
    int x = 0, y = 0, width = 1, height = 1;
};

struct Layout {
    Rect controls;  ///< empty when the panels are hidden
    Rect timeline;  ///< likewise
    PictureRect picture;
};

/// The parts of a window `width` x `height` (its pixels): the control panel `controlsWidth`
/// wide and the timeline `timelineHeight` high when `panels` are shown, the picture of
/// width / height `aspect` as large as fits beside and above them, in the corner.
Layout layOut(float width, float height, bool panels, float controlsWidth, float timelineHeight, double aspect);

/// How much larger the panels are drawn than at 1280x720 on a screen of standard density:
/// the screen's own content scale, times the window's height against 720 (its width against
/// 1280, if less), never below it; in quarter steps, so that the fonts are made anew only
/// when it changes by as much.
float panelScale(float contentScale, float width, float height);

}  // namespace spring::host
