#pragma once
// The host's camera. The plug-in loads the identity into the modelview matrix before it
// draws, so the whole camera, perspective times look-at, lives in the projection matrix.

#include <array>
#include <string>

namespace spring::host {

/// OpenGL's order: 16 doubles, column-major, element (row r, column c) at 4c + r.
using GlMatrix = std::array<double, 16>;

/// A camera by where it stands and what it looks at, up being +y: what a render draws
/// through (as the user gives it) and what a glTF file gets as its camera.
/// The axes of a view from `eye` toward `target` with +y up, each of length 1: to its right,
/// its up, and the way it looks.
struct ViewAxes {
    std::array<double, 3> side, up, forward;
};
ViewAxes viewAxes(const std::array<double, 3>& eye, const std::array<double, 3>& target);

struct LookAtCamera {
    std::array<double, 3> eye{}, target{};
    double fieldOfView = 40.0;  ///< vertical, degrees
    double nearPlane = 0.5, farPlane = 300.0;

    /// Perspective times look-at, for a viewport of width / height `aspect`.
    GlMatrix projection(double aspect) const;
    /// The camera as the user gives it: "eye=X,Y,Z target=X,Y,Z fov=DEG", each number in
    /// its shortest round-trip form, so that the argument gives back this very camera.
    std::string argument() const;
};

/// A camera orbiting a target point: the eye lies `distance` away, turned `yaw` degrees
/// about the vertical from the target's +z side toward +x and raised `pitch` degrees.
struct OrbitCamera {
    std::array<double, 3> target{-1.0, 0.85, -20.0};
    double distance = 11.0;
    double yaw = -24.0;     ///< degrees
    double pitch = 12.0;    ///< degrees, kept within (-89, 89)
    double fieldOfView = 40.0;  ///< vertical, degrees
    double nearPlane = 0.5, farPlane = 300.0;

    /// The orbit that stands where `view` stands and looks where it looks, at its target; a
    /// view straight up or down is held just short of the vertical.
    static OrbitCamera around(const LookAtCamera& view);

    std::array<double, 3> eye() const;
    /// The camera as it stands now.
    LookAtCamera view() const;
    /// Perspective times look-at, for a viewport of width / height `aspect`.
    GlMatrix projection(double aspect) const { return view().projection(aspect); }

    /// A mouse drag of (dx, dy) pixels turns the orbit; a wheel step moves nearer or farther.
    void drag(double dx, double dy);
    void zoom(double steps);
    /// A drag of (dx, dy) pixels of a picture `pixelsHigh` high moves the target across the
    /// view, so that what lies at its distance follows the mouse.
    void pan(double dx, double dy, double pixelsHigh);
};

}  // namespace spring::host
