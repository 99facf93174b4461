#pragma once
// How a playblast looks, on top of what the plug-in draws: the ball as the plug-in draws it
// or as the host draws it from its particles, which parts of the picture are drawn, text
// burnt into the corner, and a camera that keeps the ball in view.

#include <string>
#include <vector>

#include "host/review/notes.h"

namespace spring::host {

/// plain: the plug-in's own drawing, the picture a host shows. jelly: the ball drawn by the
/// host from the particles and the plug-in's mesh, smooth and soft, with a contact shadow.
enum class Look { plain, jelly };

/// What a frame shows: everything; the scenery alone (floor, wall and colliders, no ball);
/// the ball alone, or the ball and its contact shadow, or the goal alone (the rest kept out of
/// sight, as holdouts).
enum class Layer { all, scenery, ball, ballAndShadow, goal };

/// fixed: the camera as given. fit: one camera, turned as given, placed so that the ball's
/// whole path over the shot and the wall where the ball meets it stay in frame. follow: the
/// camera as given, moved with the ball's centre.
enum class CameraMove { fixed, fit, follow };

struct LookOptions {
    Look look = Look::plain;
    Layer layer = Layer::all;
    bool burnIn = false;  ///< frame, time, rate and the controls that differ in the corner
    CameraMove camera = CameraMove::fixed;
    /// Notes pinned to frames: with the burn-in, each in the top left corner of its
    /// frame and of the frames after it for `noteFrames` in all; a review page keeps them.
    std::vector<Note> notes{};
    long noteFrames = 1;
    /// How messages name what was asked, as the asker gave it (the command line's options).
    struct Names {
        std::string jelly = "the jelly look";
        std::string burnIn = "the burn-in";
        std::string fit = "the fitted camera";
        std::string follow = "the following camera";
    } names;

    /// Whether a frame is drawn as the plug-in alone draws it: the host's own stage view.
    bool plain() const { return look == Look::plain && layer == Layer::all && !burnIn && camera == CameraMove::fixed; }
};

}  // namespace spring::host
