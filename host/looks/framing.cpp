/*
 * Works out the camera for each frame of a shot by running the whole shot once before the render
 * and noting where the ball goes. Each frame is drawn unseen and its particles captured, and a
 * callback reduces them to a bounding box. For a fitted camera the boxes feed running extremes,
 * from which one eye position is solved at the end, after nearby walls are added; for a following
 * one, each box's centre is kept. The result is then asked for a camera by frame number. The run
 * advances the plug-in, so on a raw clock its state is saved before and restored after.
 */
#include "host/looks/framing.h"

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"
#include "host/session/drawing_record.h"
#include "host/session/particle_snapshot.h"
#include "host/signals/interrupt.h"

namespace spring::host {

namespace {

using Vec = std::array<double, 3>;

constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Needs a vector of non-zero length, since it divides by it.
Vec unit(const Vec& a) {
    const double length = std::sqrt(dot(a, a));
    return {a[0] / length, a[1] / length, a[2] / length};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Exact comparison: a box that moved by the slightest amount counts as another place.
bool sameBox(const DrawnBox& a, const DrawnBox& b) { return a.modelview == b.modelview && a.extent == b.extent; }

}  // namespace

// The infinities are chosen so that the first point added replaces each of them. The base camera
// must not look straight up or down, where the cross product with the vertical has no length.
FitBounds::FitBounds(const LookAtCamera& base, double aspect, double margin)
    : base_(base),
      sLo_(-INFINITY), sHi_(INFINITY), uLo_(-INFINITY), uHi_(INFINITY), fNear_(INFINITY), fFar_(-INFINITY) {
    forward_ = unit({base.target[0] - base.eye[0], base.target[1] - base.eye[1], base.target[2] - base.eye[2]});
    side_ = unit(cross(forward_, {0.0, 1.0, 0.0}));
    // Already of unit length, being the product of two perpendicular unit vectors.
    up_ = cross(side_, forward_);
    // With a margin of 0.08 on both sides the points may use 0.84 of the half-height. Scaling the
    // tangent is exact, because picture height is proportional to it.
    tanY_ = std::tan(base.fieldOfView * radiansPerDegree / 2.0) * (1.0 - 2.0 * margin);
    tanX_ = tanY_ * aspect;
}

void FitBounds::add(const std::array<double, 3>& p) {
    const double s = dot(side_, p), u = dot(up_, p), f = dot(forward_, p);
    // Example with tanX 0.5 and points at s = -1 and 1, both at f = 10: sLo is max(-6, -4) = -4
    // and sHi is min(4, 6) = 4. The eye may then go up to f = 8 / (2 x 0.5) = 8, where the
    // half-width at distance 2 is just 1.
    sLo_ = std::max(sLo_, s - tanX_ * f);
    sHi_ = std::min(sHi_, s + tanX_ * f);
    uLo_ = std::max(uLo_, u - tanY_ * f);
    uHi_ = std::min(uHi_, u + tanY_ * f);
    fNear_ = std::min(fNear_, f);
    fFar_ = std::max(fFar_, f);
    empty_ = false;
}

LookAtCamera FitBounds::camera() const {
    // The eye at (s, u, f) along side, up and forward keeps a point inside the margins across
    // while |s_p - s| <= tanX (f_p - f): s - tanX f >= sLo and s + tanX f <= sHi. The nearest
    // eye that keeps them all is the largest f for which an s is left, with s, and u likewise,
    // in the middle; no point comes nearer than twice the near plane.
    const double f = std::min({(sHi_ - sLo_) / (2.0 * tanX_), (uHi_ - uLo_) / (2.0 * tanY_), fNear_ - 2.0 * base_.nearPlane});
    // Where another limit held the eye further back, this direction has slack, and the middle
    // splits it evenly between the two sides.
    const double s = (sLo_ + sHi_) / 2.0, u = (uLo_ + uHi_) / 2.0;
    LookAtCamera camera = base_;
    for (std::size_t c = 0; c < 3; ++c) camera.eye[c] = s * side_[c] + u * up_[c] + f * forward_[c];
    // The target only has to lie ahead along the kept direction; it is put at the middle depth of
    // the points, at least 1 away so that it never falls on the eye.
    const double depth = std::max(1.0, (fNear_ + fFar_) / 2.0 - f);
    for (std::size_t c = 0; c < 3; ++c) camera.target[c] = camera.eye[c] + depth * forward_[c];
    // Backing the eye off can push the points past the base's far plane, so it is moved out to
    // twice the farthest distance when that is greater.
    camera.farPlane = std::max(base_.farPlane, 2.0 * (fFar_ - f));
    return camera;
}

void Bounds::add(const std::array<double, 3>& p) {
    for (std::size_t c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
}

std::vector<std::array<double, 3>> Bounds::corners() const {
    std::vector<std::array<double, 3>> out;
    // Bits 0, 1 and 2 of k pick the high side in x, y and z: k = 5 is high x, low y, high z.
    for (int k = 0; k < 8; ++k) out.push_back({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
    return out;
}

Framing Framing::following(const LookAtCamera& base, std::vector<std::array<double, 3>> centres) {
    Framing framing(base);
    framing.centres_ = std::move(centres);
    return framing;
}

// Eye and target move together, keeping their offset, so direction and distance stay those of the
// base. A frame past the last centre uses the last one.
LookAtCamera Framing::at(std::size_t frame) const {
    if (centres_.empty()) return fixed_;
    const Vec& centre = centres_[std::min(frame, centres_.size() - 1)];
    LookAtCamera camera = fixed_;
    for (std::size_t c = 0; c < 3; ++c) {
        camera.target[c] = centre[c];
        camera.eye[c] = centre[c] + fixed_.eye[c] - fixed_.target[c];
    }
    return camera;
}

namespace {

/// The ball's particles: its mesh's, else all of them.
std::vector<std::int32_t> ballParticles(const PluginLibrary& plugin) {
    const std::int32_t count = particleCount(plugin);
    std::vector<std::int32_t> ball;
    if (plugin.getBallMesh) {
        for (const auto& face : readBallMesh(plugin, count)) ball.insert(ball.end(), face.begin(), face.end());
        // Faces share their corners, so indices repeat; sorting first brings equal ones together,
        // which is all std::unique removes.
        std::sort(ball.begin(), ball.end());
        ball.erase(std::unique(ball.begin(), ball.end()), ball.end());
    } else {
        for (std::int32_t i = 0; i < count; ++i) ball.push_back(i);
    }
    return ball;
}

/// The walls where the ball comes within its `size` of them: the part of each box around the
/// ball's `path`, into `fit`.
void fitWalls(FitBounds& fit, const std::vector<DrawnBox>& walls, const Bounds& path, double size) {
    for (const DrawnBox& wall : walls) {
        Bounds box;
        for (int k = 0; k < 8; ++k) {
            // A drawn box runs from its own origin to its extent, which may be negative. Its
            // corners are taken to model space and boxed along the axes, so a turned wall counts
            // as somewhat larger than it is.
            const Vec local = {k & 1 ? wall.extent[0] : 0.0, k & 2 ? wall.extent[1] : 0.0, k & 4 ? wall.extent[2] : 0.0};
            const auto& m = wall.modelview;
            box.add({m[0] * local[0] + m[4] * local[1] + m[8] * local[2] + m[12],
                     m[1] * local[0] + m[5] * local[1] + m[9] * local[2] + m[13],
                     m[2] * local[0] + m[6] * local[1] + m[10] * local[2] + m[14]});
        }
        Bounds near;
        for (std::size_t c = 0; c < 3; ++c) {
            // The overlap of the wall with the path grown by `size`. For a path from x = 0 to 4
            // and size 1, a wall from 4.5 to 6 adds 4.5 to 5, while one starting at 6 gives lo 6
            // above hi 5 and is left out.
            near.lo[c] = std::max(box.lo[c], path.lo[c] - size);
            near.hi[c] = std::min(box.hi[c], path.hi[c] + size);
        }
        if (near.lo[0] <= near.hi[0] && near.lo[1] <= near.hi[1] && near.lo[2] <= near.hi[2])
            for (const Vec& corner : near.corners()) fit.add(corner);
    }
}

}  // namespace

namespace {

/// What a run through the shot needs of its plug-in, before anything else is asked of it.
void requireRunThrough(const Shot& shot, const std::string& purpose) {
    const PluginLibrary& plugin = shot.plugin();
    plugin.requireStateExports(purpose);
    // Only a raw clock has to be wound back after the run, so only there is a plug-in that cannot
    // rewind refused.
    if (shot.def().mode == ClockMode::raw && !shot.rewinds())
        throw HostError(purpose + " needs the plug-in's exports 'saveState' and 'loadState' (it runs through the shot "
                        "first), which '" + plugin.path() + "' lacks");
}

}  // namespace

void throughTheShot(Shot& shot, const std::string& purpose, const FrameView& unseen,
                    const std::function<void(std::size_t, const ParticleSnapshot&)>& each) {
    requireRunThrough(shot, purpose);
    const bool restore = shot.def().mode == ClockMode::raw;
    const PluginLibrary& plugin = shot.plugin();
    std::vector<std::uint8_t> before;
    // Taken before the first frame is drawn, since drawing moves the plug-in's state on.
    if (restore) before = shot.saveState();
    shot.recordDrawing(true);
    ParticleSnapshot snapshot;
    for (std::size_t n = 0; n < shot.frames(); ++n) {
        throwIfInterrupted();
        // Drawing comes before the capture, so that the particles and the recorded boxes given to
        // `each` belong to the same frame.
        shot.drawFrame(n, unseen);
        snapshot.capture(plugin, static_cast<long>(n));
        each(n, snapshot);
    }
    shot.recordDrawing(false);
    if (restore) shot.loadState(before);
}

Framing frameShot(Shot& shot, const LookOptions& look, const LookAtCamera& base, double aspect, const FrameView& unseen) {
    const CameraMove move = look.camera;
    const std::string& purpose = move == CameraMove::fit ? look.names.fit : look.names.follow;
    const PluginLibrary& plugin = shot.plugin();
    // Checked before the mesh is read, so that a plug-in lacking an export is refused with the
    // camera's name in the message.
    requireRunThrough(shot, purpose);
    const std::vector<std::int32_t> ball = ballParticles(plugin);

    FitBounds fit(base, aspect, fitMargin);
    Bounds path;
    double size = 0.0;
    std::vector<DrawnBox> walls;
    std::vector<Vec> centres;
    bool seen = false;
    // One call a frame. Following stores exactly one centre each time, even without a ball,
    // because centres are later looked up by frame number.
    throughTheShot(shot, purpose, unseen, [&](std::size_t, const ParticleSnapshot& snapshot) {
        Bounds here;
        for (std::int32_t i : ball)
            if (i < snapshot.count) here.add({snapshot.placed[3 * i], snapshot.placed[3 * i + 1], snapshot.placed[3 * i + 2]});
        if (move == CameraMove::follow) {
            // A frame without the ball keeps the camera where it was.
            if (here.empty())
                centres.push_back(centres.empty() ? base.target : centres.back());
            else
                centres.push_back({(here.lo[0] + here.hi[0]) / 2, (here.lo[1] + here.hi[1]) / 2, (here.lo[2] + here.hi[2]) / 2});
            seen = seen || !here.empty();
            return;
        }
        if (here.empty()) return;
        // The box's corners stand for the particles: the box contains them, so a camera that holds
        // its corners holds them too.
        for (const Vec& corner : here.corners()) fit.add(corner);
        path.add(here.lo);
        path.add(here.hi);
        // The largest half-extent the ball reaches in any frame, stretched frames included; it
        // sets how near a wall must be to count.
        for (std::size_t c = 0; c < 3; ++c) size = std::max(size, (here.hi[c] - here.lo[c]) / 2);
        // The wall as it stands in each frame (it may move); each place once.
        for (const DrawnBox& box : shot.drawing().boxes)
            if (walls.size() < 64 && std::none_of(walls.begin(), walls.end(), [&](const DrawnBox& w) { return sameBox(w, box); }))
                walls.push_back(box);
    });
    if (move == CameraMove::follow) {
        // Without this check a shot that never shows the ball would pass as a camera resting on
        // the base's target.
        if (!seen) throw HostError(purpose + ": the plug-in gave no particles to follow");
        return Framing::following(base, std::move(centres));
    }
    if (fit.empty()) throw HostError(purpose + ": the plug-in gave no particles to frame");
    // Walls wait until the run is over, because the path and the size are complete only then. The
    // check above ensures that the path holds at least one box.
    fitWalls(fit, walls, path, size);
    return Framing::fitted(fit.camera());
}

}  // namespace spring::host
