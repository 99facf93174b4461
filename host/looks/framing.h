#pragma once
// A camera that keeps the ball in view: one camera placed to frame the ball's whole path
// over the shot (fit), or the camera moved with the ball (follow). Both keep the direction
// of the camera they start from, and both learn where the ball goes from a run through the
// shot before the render draws it.

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "host/gl/camera.h"
#include "host/looks/look_options.h"
#include "host/session/particle_snapshot.h"
#include "host/shot/shot.h"

namespace spring::host {

/// The points a camera must keep in frame, gathered as they come, in the frame of the
/// camera's direction: what fitting needs of them is a few extremes, however many there are.
class FitBounds {
public:
    /// For a camera looking as `base` does into a picture of width / height `aspect`, with
    /// `margin` of the picture's width and height kept clear on each side.
    FitBounds(const LookAtCamera& base, double aspect, double margin);
    void add(const std::array<double, 3>& p);
    bool empty() const { return empty_; }
    /// The camera of the base's direction and field of view nearest to the points that has
    /// them all inside its margins, centred on them. Needs a point.
    LookAtCamera camera() const;

private:
    LookAtCamera base_;
    std::array<double, 3> side_{}, up_{}, forward_{};
    double tanX_, tanY_;  ///< the half field of view's tangents, less the margins
    /// Over the points: the largest s - tanX f and smallest s + tanX f, the same with u and
    /// tanY, the nearest and farthest f (s, u, f: a point along side, up and forward).
    double sLo_, sHi_, uLo_, uHi_, fNear_, fFar_;
    bool empty_ = true;
};

/// A box along the axes; empty until a point is added.
struct Bounds {
    std::array<double, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    void add(const std::array<double, 3>& p);
    bool empty() const { return lo[0] > hi[0]; }
    /// Its eight corners.
    std::vector<std::array<double, 3>> corners() const;
};

/// The camera of each frame.
class Framing {
public:
    /// The camera as given, for every frame.
    explicit Framing(const LookAtCamera& camera) : fixed_(camera) {}
    /// One camera for every frame (fit).
    static Framing fitted(const LookAtCamera& camera) { return Framing(camera); }
    /// `base` moved to each frame's centre of the ball in turn (follow).
    static Framing following(const LookAtCamera& base, std::vector<std::array<double, 3>> centres);

    LookAtCamera at(std::size_t frame) const;

private:
    LookAtCamera fixed_;
    std::vector<std::array<double, 3>> centres_;  ///< empty unless it follows
};

/// What fitting keeps clear at each side of the picture: a share of its width and height.
constexpr double fitMargin = 0.08;

/// Runs through the shot's frames, each drawn as the render will draw it but into a view
/// nobody sees (`unseen`), with nothing rasterised, and frames it as `look.camera` asks: the
/// ball's bounding box of every frame, and the part of each box the plug-in drew (the wall)
/// that the ball's path comes within reach of, kept inside the margins (fit), or each frame's
/// centre of the ball (follow). On a raw clock the plug-in is put back as it was before, so
/// that the render then draws the frames it would have drawn without this run (a shot on its
/// cached timeline gives its frames from the cache anyway). Needs the plug-in's
/// getParticleState, getBallMatrix, saveState and loadState; the ball is the particles of its
/// getBallMesh where it has one. Throws HostError, naming the camera as `look.names` does.
Framing frameShot(Shot& shot, const LookOptions& look, const LookAtCamera& base, double aspect, const FrameView& unseen);

/// Runs `shot` through every frame first, each drawn into `unseen` with what it draws through
/// the drawing library recorded (shot.drawing()), and hands `each` the frame's number and its
/// particles. On a raw clock the plug-in's state is put back after it; a cached clock keeps the
/// frames it simulated. Needs getParticleState, getBallMatrix, saveState and loadState:
/// throws HostError naming `purpose` without them.
void throughTheShot(Shot& shot, const std::string& purpose, const FrameView& unseen,
                    const std::function<void(std::size_t, const ParticleSnapshot&)>& each);

}  // namespace spring::host
