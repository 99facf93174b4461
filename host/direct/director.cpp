/*
 * Steers the particles after a step of the plug-in: it pulls them to a goal, makes good lost
 * volume, keeps them out of colliders and stops a shot that runs away. The hook passes a step to
 * step(), which copies the state into working arrays, lets a fixed order of passes change them and
 * writes the changed particles back. The passes share the end positions and velocities, the goal
 * at both ends of the step, and flags for what is changed and what is held. A guard then judges
 * the result, and the first failure ends the directing until a saved state is loaded.
 */
#include "host/direct/director.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/direct/directing_parameters.h"
#include "host/direct/scene_files.h"

namespace spring::host {

namespace {

// Stands at the very end of the saved block, so that stateTail can recognise the block from the
// back of a longer state.
constexpr unsigned char stateMagic[8] = {'S', 'P', 'R', 'D', 'I', 'R', 'C', 'T'};
constexpr std::uint32_t stateVersion = 1;

/// A runaway's measures. Far beyond anything the launch and the director's own pushes can
/// give: a stable shot keeps its energy of motion within what it was given, and a diverging
/// one passes any bound within a few steps.
constexpr double energyFactor = 100.0;

// A state holds six doubles a particle, position and then velocity; v points at the second three.
double energyOf(const double* state, const double* mass, std::size_t n) {
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* v = state + 6 * i + 3;
        e += 0.5 * mass[i] * ((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    }
    return e;
}

// Offset 0 reads the position, 3 the velocity.
Vec3 at(const double* state, std::size_t i, std::size_t offset) {
    const double* p = state + 6 * i + offset;
    return {p[0], p[1], p[2]};
}

// Signed: below 0 when the faces wind inward, so callers that want a size take the magnitude.
double volumeOf(const std::vector<Vec3>& p, const std::vector<Director::Face>& faces) {
    return sixTimesVolume(p, faces) / 6.0;
}

// Lowest byte first whatever the machine's own order: 1 is written as the bytes 1, 0, 0, 0.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// The bits are stored and not a rounded text, so that a loaded shot goes on with exactly the same
// values.
void putF64(std::vector<std::uint8_t>& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
}
// Moves the caller's pointer past what it reads; successive reads must follow the order of the
// writes.
std::uint32_t getU32(const std::uint8_t*& in) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(*in++) << (8 * k);
    return v;
}
double getF64(const std::uint8_t*& in) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(*in++) << (8 * k);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

struct Director::Values {
    double goal, stiffness, damping, blend, keepVolume, friction, thickness;
    Vec3 offset;
};

struct Director::Frames {
    Affine toLocal0, toLocal1;      ///< the ball's frame into the collider's, as it stood at either end
    Affine fromLocal0, fromLocal1;  ///< and back
};

// What all passes of one step need, worked out once so that they agree on the times and the
// placement.
struct Director::Moment {
    double t0, h, t1;       ///< where the step begins, its length, where it ends
    Affine place, toBall;   ///< the ball's frame into model space, and back
    Values v;               ///< the parameters where the step ends
    const double* mass;
};

// Checks the whole definition up front and throws HostError on what does not fit the ball, so that
// the passes can index by particle without checks of their own.
Director::Director(const DirectingDef& def, const ControlTable& controls, const std::vector<double>& initial,
                   std::vector<Face> faces)
    : controls_(controls), def_(def), count_(static_cast<std::int32_t>(initial.size() / 6)), faces_(std::move(faces)) {
    const auto n = static_cast<std::size_t>(count_);
    // The position just past the last collider's parameters is the number the table must hold: for
    // two colliders, 10 + 4 x 2 = 18.
    if (controls.parameters().size() < colliderParameter(def.colliders.size(), 0))
        throw HostError("the director's parameters are not in the shot's table");
    // Sorted and without repeats, so that a particle shared by several faces is moved once by the
    // volume pass.
    for (const Face& f : faces_) surface_.insert(surface_.end(), f.begin(), f.end());
    std::sort(surface_.begin(), surface_.end());
    surface_.erase(std::unique(surface_.begin(), surface_.end()), surface_.end());
    // The points tested against colliders are the corners, the edges' middles and the faces'
    // centres, so that a face cannot sink in between its corners unnoticed. The number says how
    // many entries count; the rest are filler.
    for (std::int32_t i : surface_) surfacePoints_.push_back({{i, i, i}, 1});
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    for (const Face& f : faces_)
        for (int e = 0; e < 3; ++e) {
            const std::int32_t a = f[static_cast<std::size_t>(e)], b = f[static_cast<std::size_t>((e + 1) % 3)];
            // The smaller index first makes an edge the same from both its faces: 5 to 2 and 2 to
            // 5 are both (2, 5).
            const auto edge = std::make_pair(std::min(a, b), std::max(a, b));
            if (std::find(edges.begin(), edges.end(), edge) != edges.end()) continue;
            edges.push_back(edge);
            surfacePoints_.push_back({{edge.first, edge.second, edge.second}, 2});
        }
    for (const Face& f : faces_) surfacePoints_.push_back({f, 3});
    // The initial state carries no masses, so the launch energy is measured with 1 for each
    // particle.
    std::vector<double> mass(n, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        rest_.push_back(at(initial.data(), i, 0));
        launch_ += at(initial.data(), i, 3);
    }
    // The mean velocity of all particles, which the goal's flight and the guard's scene go by.
    if (n > 0) launch_ = launch_ * (1.0 / static_cast<double>(n));
    restVolume_ = std::fabs(volumeOf(rest_, faces_));
    launchEnergy_ = energyOf(initial.data(), mass.data(), n);

    weight_.assign(n, 1.0);
    std::vector<double> list = def.weights.list;
    if (!def.weights.file.empty()) list = readWeights(def.weights.file);
    const std::string weightsFrom = def.weights.file.empty() ? "the weights" : "weights '" + def.weights.file + "'";
    if (!list.empty() && list.size() != n)
        throw HostError(weightsFrom + ": " + std::to_string(list.size()) + " weights, where the ball has " +
                        std::to_string(n) + " particles");
    // An empty list leaves every weight at 1; a file's list takes the place of the one given
    // directly.
    if (!list.empty()) weight_ = list;
    // In the order given, so a later range overwrites an earlier one where they meet.
    for (const WeightRange& r : def.weights.ranges) {
        if (r.first < 0 || r.last < r.first || r.last >= count_)
            throw HostError("weights for particles " + std::to_string(r.first) + " to " + std::to_string(r.last) +
                            ": the ball's particles are 0 to " + std::to_string(count_ - 1));
        for (std::int32_t i = r.first; i <= r.last; ++i) weight_[static_cast<std::size_t>(i)] = r.weight;
    }
    // Checked after list and ranges are merged, so both are covered; isfinite is needed because a
    // NaN is not below 0.
    for (double w : weight_)
        if (!std::isfinite(w) || w < 0.0) throw HostError(weightsFrom + ": a weight is negative or not finite");
    pinned_.assign(n, false);
    for (std::int32_t i : def.pins) {
        if (i < 0 || i >= count_)
            throw HostError("pinned particle " + std::to_string(i) + ": the ball's particles are 0 to " +
                            std::to_string(count_ - 1));
        pinned_[static_cast<std::size_t>(i)] = true;
    }
    // One past the highest particle on the surface: for a surface of particles 0, 3 and 7 this is
    // 8.
    const std::int32_t surfacePoints = surface_.empty() ? 0 : surface_.back() + 1;
    goal_ = Goal(def.goal, count_, surfacePoints, def.fps);
    for (const ColliderDef& c : def.colliders) colliders_.push_back(std::make_unique<Collider>(c));
}

Director::~Director() = default;

// Nothing may be thrown through the plug-in's call, and noexcept would end the program; an
// exception becomes the shot's failure instead.
void Director::hook(void* context, SpringStep* step) noexcept {
    auto& director = *static_cast<Director*>(context);
    try {
        director.step(*step);
    } catch (const std::exception& e) {
        director.fail(step->time, e.what());
    } catch (...) {
        director.fail(step->time, "the director failed");
    }
}

Director::Values Director::valuesAt(double t) const {
    const auto p = [&](std::size_t k) { return controls_.parameterAt(k, t); };
    return Values{p(parameter::goal),     p(parameter::goalStiffness), p(parameter::goalDamping),
                  p(parameter::simBlend), p(parameter::keepVolume),    p(parameter::friction),
                  p(parameter::thickness), offsetAt(t)};
}

Vec3 Director::offsetAt(double t) const {
    const auto p = [&](std::size_t k) { return controls_.parameterAt(k, t); };
    return Vec3{p(parameter::goalX), p(parameter::goalY), p(parameter::goalZ)};
}

Affine Director::placementOf(std::size_t collider, double t) const {
    const auto p = [&](std::size_t k) { return controls_.parameterAt(colliderParameter(collider, k), t); };
    return Affine::turnedAboutY(p(3), Vec3{p(0), p(1), p(2)});
}

bool Director::goalActs(double t) const { return goalActsAt(controls_.parameterAt(parameter::goal, t)); }

// Pins need the goal's positions even when its weight is 0.
bool Director::goalActsAt(double goal) const { return goal > 0.0 || !def_.pins.empty(); }

// The order of the passes is their priority: a later one has the last word on a particle it moves.
// The goal must be known before the first pass, and the flags cleared by take() before anything
// sets them.
void Director::step(SpringStep& s) {
    if (failed()) return;
    if (s.count != count_) {
        fail(s.time, "the plug-in's particle count changed from " + std::to_string(count_) + " to " +
                         std::to_string(s.count));
        return;
    }
    const auto n = static_cast<std::size_t>(count_);
    // Taken before the passes, so that guard can tell the energy the host adds from what the
    // plug-in's step did.
    const double energyBefore = energyOf(s.after, s.mass, n);
    const Affine place = Affine::fromGl(s.ballMatrix);
    const double det = place.determinant();
    // Before the first draw there is no placement to put the goal and the colliders by.
    goalActed_ = false;
    // A matrix without an inverse, or with a NaN in it, gives no way between the ball's frame and
    // the model's; the step is then only guarded.
    if (!(det != 0.0 && std::isfinite(det))) return guard(s, energyBefore);
    const double t1 = s.time + s.stepSize;
    const Moment m{s.time, s.stepSize, t1, place, place.inverse(), valuesAt(t1), s.mass};
    take(s);
    // The goal, where the step ends and where it began: its velocity is the step's.
    goalActed_ = goalActsAt(m.v.goal);
    if (goalActed_) {
        // Each end uses the offset of its own time, so a goal moved by keys has that motion in its
        // velocity.
        goal_.at(m.t0, m.toBall, rest_, launch_, offsetAt(m.t0), goal0_);
        goal_.at(m.t1, m.toBall, rest_, launch_, m.v.offset, goal1_);
    }
    pullTowardGoal(m);
    holdOnGoal(m);
    // From here on a pinned particle counts as held, and the volume and collider passes leave it
    // alone. The passes before skip pins by themselves.
    for (std::size_t i = 0; i < n; ++i) held_[i] = held_[i] || pinned_[i];
    keepVolume(m);
    for (std::size_t c = 0; c < colliders_.size(); ++c) keepOut(c, m);
    // Last, so that no other pass can carry a pin off the goal.
    pin(m);
    for (std::size_t i = 0; i < n; ++i) {
        // Particles no pass touched stay as the plug-in left them.
        if (!changed_[i]) continue;
        double* out = s.after + 6 * i;
        for (int c = 0; c < 3; ++c) out[c] = p1_[i][c], out[3 + c] = v1_[i][c];
    }
    guard(s, energyBefore);
}

// Copies the step into the working arrays and clears the flags, which would otherwise carry over
// from the step before.
void Director::take(const SpringStep& s) {
    const auto n = static_cast<std::size_t>(count_);
    p0_.resize(n), p1_.resize(n), v1_.resize(n);
    changed_.assign(n, false);
    held_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        p0_[i] = at(s.before, i, 0);
        p1_[i] = at(s.after, i, 0);
        v1_[i] = at(s.after, i, 3);
    }
    body_.assign(s.body, s.body + n);
    // An index outside the ball is replaced by the particle's own, found from its place in the
    // array, so that body numbers stay within the count.
    for (std::int32_t& b : body_)
        if (b < 0 || b >= count_) b = static_cast<std::int32_t>(&b - body_.data());  // a body it does not have
}

// The mean velocity over the step, good only when both goals were computed for this step and h is
// above 0.
Vec3 Director::goalVelocity(std::size_t i, double h) const { return (goal1_[i] - goal0_[i]) * (1.0 / h); }

void Director::pullTowardGoal(const Moment& m) {
    const Values& v = m.v;
    const double h = m.h;
    const auto n = static_cast<std::size_t>(count_);
    // The goal's spring, integrated backward for its own part: however stiff, it brings a
    // particle at most onto the goal, never past it.
    if (v.goal > 0.0 && (v.stiffness > 0.0 || v.damping > 0.0)) {
        for (std::size_t i = 0; i < n; ++i) {
            // Stiffness and damping are both scaled by this weight, so a particle at 0 is left
            // wholly to the simulation.
            const double w = v.goal * weight_[i];
            if (!goal_.covers(static_cast<std::int32_t>(i)) || pinned_[i] || !(w > 0.0)) continue;
            const double k = v.stiffness * w, c = v.damping * w;
            const Vec3 x = p1_[i] - goal1_[i], u = v1_[i] - goalVelocity(i, h);
            // Solves dv = -h (k (x + h dv) + c (u + dv)) for dv, the force being taken at the end
            // of the step. With h = 0.1, k = 100, c = 10, x = 1 and u = 0 the divisor is 3 and dv
            // = -3.33, which moves the particle a third of the way.
            const Vec3 dv = (x * k + u * c) * (-h / ((1.0 + h * c) + h * h * k));
            // The position already holds the step made with the old velocity, so only the change
            // is added.
            p1_[i] += dv * h;
            v1_[i] += dv;
            changed_[i] = true;
        }
    }
}

void Director::holdOnGoal(const Moment& m) {
    const Values& v = m.v;
    const double h = m.h;
    const auto n = static_cast<std::size_t>(count_);
    // Held by the goal as far as it weighs and the blend hands it over; wholly held, exactly.
    // The blend eases in and out (flat at 0 and at 1), so that a hand-over keyed in a straight
    // line leaves the goal without a jolt; a hold short of whole is a share of the way each
    // 1/60 s, whatever the steps.
    if (v.goal > 0.0 && v.blend < 1.0) {
        const double b = std::max(0.0, v.blend);
        // For b = 0.25 this is 0.0625 x 2.5 = 0.156, so a full goal still holds with a share of
        // 0.844.
        const double eased = b * b * (3.0 - 2.0 * b);
        for (std::size_t i = 0; i < n; ++i) {
            if (!goal_.covers(static_cast<std::int32_t>(i)) || pinned_[i]) continue;
            // Weights may be above 1, but a share above 1 would throw the particle past the goal.
            const double share = std::min(1.0, v.goal * weight_[i] * (1.0 - eased));
            if (!(share > 0.0)) continue;
            // What is left after the step is (1 - share) to the power of the step's length in
            // sixtieths. A share of 0.5 over two steps of 1/120 s takes 0.293 each, and 0.707 x
            // 0.707 leaves 0.5.
            const double hold = share == 1.0 ? 1.0 : 1.0 - std::pow(1.0 - share, 60.0 * h);
            if (hold == 1.0) {
                // Assigned and not blended, since adding the difference could miss the goal by a
                // rounding. Only a particle held whole is closed to the later passes.
                p1_[i] = goal1_[i];
                v1_[i] = goalVelocity(i, h);
                held_[i] = true;
            } else {
                p1_[i] += (goal1_[i] - p1_[i]) * hold;
                v1_[i] += (goalVelocity(i, h) - v1_[i]) * hold;
            }
            changed_[i] = true;
        }
    }
}

void Director::keepVolume(const Moment& m) {
    const Values& v = m.v;
    const double h = m.h;
    const auto n = static_cast<std::size_t>(count_);
    // The volume made good: the surface's free particles moved along the volume's gradient
    // by as much as makes up the share asked of the loss (or the gain), their velocities by
    // as much again over the step, as the motion that put them there.
    if (v.keepVolume > 0.0 && !faces_.empty() && restVolume_ > 0.0) {
        // The same share for each 1/60 s as in holdOnGoal; the whole share is set apart so that it
        // is exactly 1.
        const double share = v.keepVolume >= 1.0 ? 1.0 : 1.0 - std::pow(1.0 - v.keepVolume, 60.0 * h);
        // As a magnitude: the plug-in's back-off turns the ball over into its mirror image,
        // which winds the surface the other way round.
        const double volume = volumeOf(p1_, faces_);
        const double error = std::fabs(volume) - restVolume_;
        // The gradient below is that of the signed volume; this sign turns it into the gradient of
        // the magnitude.
        const double side = volume < 0.0 ? -1.0 : 1.0;
        gradient_.assign(n, Vec3{});
        for (const Face& f : faces_) {
            const Vec3 &a = p1_[static_cast<std::size_t>(f[0])], &b = p1_[static_cast<std::size_t>(f[1])],
                       &c = p1_[static_cast<std::size_t>(f[2])];
            // The volume is the sum of a . (b x c) / 6, so a corner's gradient is the cross
            // product of the other two over 6, taken in the face's turning order to keep the sign.
            gradient_[static_cast<std::size_t>(f[0])] += cross(b, c) * (1.0 / 6.0);
            gradient_[static_cast<std::size_t>(f[1])] += cross(c, a) * (1.0 / 6.0);
            gradient_[static_cast<std::size_t>(f[2])] += cross(a, b) * (1.0 / 6.0);
        }
        // Held particles cannot move, so they are left out and the free ones make up the whole
        // share. With none free the sum stays 0, and the test below avoids a division by it.
        double weighed = 0.0;
        for (std::int32_t i : surface_) {
            const auto k = static_cast<std::size_t>(i);
            if (!held_[k]) weighed += lengthSquared(gradient_[k]) / m.mass[k];
        }
        if (weighed > 0.0 && error != 0.0) {
            // Moving each particle by gradient x lambda / mass changes the volume, to first order,
            // by lambda x weighed. With an error of -0.2, a share of 0.5 and weighed = 4, lambda
            // is 0.025 and the volume grows by 0.1, half the loss.
            const double lambda = -share * error * side / weighed;
            for (std::int32_t i : surface_) {
                const auto k = static_cast<std::size_t>(i);
                if (held_[k]) continue;
                const Vec3 dp = gradient_[k] * (lambda / m.mass[k]);
                p1_[k] += dp;
                v1_[k] += dp * (1.0 / h);
                changed_[k] = true;
            }
        }
    }

}

void Director::keepOut(std::size_t c, const Moment& m) {
    // Each surface point's path, from where the step began to where it ends now, kept out of
    // the collider in its own frame as it stood at either end.
    Collider& collider = *colliders_[c];
    // Must come before the tree's bounds are read, as an animated mesh changes them. The whole
    // path is tested against the shape at the step's end.
    collider.shapeAt(m.t1, def_.fps);
    const Affine l0 = placementOf(c, m.t0), l1 = placementOf(c, m.t1);
    // Each map goes through model space. The collider's motion lies in the two different
    // placements, so a point at rest still has a path when a collider is moved into it.
    const Frames frames{then(m.place, l0.inverse()), then(m.place, l1.inverse()), then(l0, m.toBall), then(l1, m.toBall)};
    const double d = m.v.thickness;
    // Grown by the thickness, which is measured in the collider's frame; a path whose box misses
    // this one is too far away to need the exact test.
    Box near = collider.tree().bounds();
    near.min -= Vec3{d, d, d};
    near.max += Vec3{d, d, d};
    for (const SurfacePoint& point : surfacePoints_) {
        const auto corners = static_cast<std::size_t>(point.count);
        bool free = false;
        Vec3 from, to, velocity;
        for (std::size_t j = 0; j < corners; ++j) {
            const auto k = static_cast<std::size_t>(point.of[j]);
            free = free || !held_[k];
            from += p0_[k], to += p1_[k], velocity += v1_[k];
        }
        // With all its corners held the point could not be moved anyway; one free corner is enough
        // to test it.
        if (!free) continue;
        const double share = 1.0 / static_cast<double>(corners);
        if (corners > 1) from = from * share, to = to * share, velocity = velocity * share;
        const Vec3 a = frames.toLocal0(from);
        Vec3 b = frames.toLocal1(to);
        Box path;
        path.grow(a);
        path.grow(b);
        if (!path.overlaps(near)) continue;
        Vec3 normal;
        // Moves b to where the path may end; that b and the normal are in the collider's frame.
        if (!collider.keepOut(a, b, d, normal)) continue;
        touched(point, frames, b, normal, to, velocity, m);
        contact_ = true;
    }
}

// Turns one contact into a change of position and velocity in the ball's frame, and gives it to
// the particles behind the point.
void Director::touched(const SurfacePoint& point, const Frames& frames, const Vec3& b, const Vec3& normal, const Vec3& to,
                       const Vec3& velocity, const Moment& m) {
    const Vec3 end = frames.fromLocal1(b);
    // The surface's own velocity where the point rests on it.
    const Vec3 surface = (end - frames.fromLocal0(b)) * (1.0 / m.h);
    // The placement may carry a scale, so the turned normal is brought back to length 1.
    const Vec3 out = unit(frames.fromLocal1.rotate(normal));
    Vec3 relative = velocity - surface;
    const double pressing = dot(relative, out);
    // Only a point moving into the surface loses speed; one already leaving keeps its velocity and
    // feels no friction.
    if (pressing < 0.0) {
        relative -= out * pressing;
        const double sliding = length(relative);
        // Friction takes speed in proportion to the pressing: at 0.5, pressing in at 2 while
        // sliding at 4, the factor is 1 - 0.5 x 2 / 4 = 0.75 and 3 is left. The limit at 0 stops
        // the sliding instead of turning it round.
        if (sliding > 0.0) relative = relative * std::max(0.0, 1.0 - m.v.friction * -pressing / sliding);
    }
    // The point's particles moved and sped alike; a particle of a body (a firm ball), the whole
    // body with it, each body once: a push on one is a push on all.
    const auto corners = static_cast<std::size_t>(point.count);
    const auto n = static_cast<std::size_t>(count_);
    // Kept as differences, so that the other particles keep their places and speeds relative to
    // one another.
    const Vec3 moved = end - to, sped = (surface + relative) - velocity;
    for (std::size_t j = 0; j < corners; ++j) {
        const auto of = static_cast<std::size_t>(point.of[j]);
        const std::int32_t body = body_[of];
        bool done = false;
        // Two corners of an edge or face may belong to one body, which would otherwise be pushed
        // twice.
        for (std::size_t e = 0; e < j; ++e) done = done || body_[static_cast<std::size_t>(point.of[e])] == body;
        if (done) continue;
        for (std::size_t k = 0; k < n; ++k) {
            if (body_[k] != body || held_[k]) continue;
            // A particle alone, its own point: exactly where the collider put it.
            const bool own = corners == 1 && k == of;
            // Assigning avoids the rounding of adding a difference, which could leave the particle
            // a hair inside the thickness.
            p1_[k] = own ? end : p1_[k] + moved;
            v1_[k] = own ? surface + relative : v1_[k] + sped;
            changed_[k] = true;
        }
    }
}

// Relies on the goal of this step, which is there because goalActsAt is true whenever there are
// pins.
void Director::pin(const Moment& m) {
    // Pinned: on the goal, whatever else moved them.
    for (std::int32_t i : def_.pins) {
        const auto k = static_cast<std::size_t>(i);
        if (!goal_.covers(i)) continue;
        p1_[k] = goal1_[k];
        v1_[k] = goalVelocity(k, m.h);
        changed_[k] = true;
    }
}

void Director::guard(const SpringStep& s, double energyBefore) {
    const auto n = static_cast<std::size_t>(s.count);
    // Before the other tests, since comparisons with a NaN are false and would let it through.
    for (std::size_t k = 0; k < 6 * n; ++k)
        if (!std::isfinite(s.after[k])) {
            return fail(s.time, std::string("particle ") + std::to_string(k / 6) + "'s " +
                                    (k % 6 < 3 ? "position" : "velocity") + " is not a number");
        }
    const double energy = energyOf(s.after, s.mass, n);
    // Only gains add up; energy the host takes away does not lower the bound.
    input_ += std::max(0.0, energy - energyBefore);
    const double given = launchEnergy_ + input_;
    // The 1 leaves room for a ball launched at rest: nothing given allows 100, and 5 given allows
    // 600.
    if (energy > energyFactor * (given + 1.0))
        return fail(s.time, "the energy of motion has grown to " + shortest(energy) + ", where the launch and the "
                            "host's pushes gave it " + shortest(given));
    // Beyond the scene: the colliders, the goal and the ball's flight from its start, in the
    // ball's frame, and farther out than the scene is large.
    const double t1 = s.time + s.stepSize;
    Box scene;
    for (const Vec3& p : rest_) scene.grow(p), scene.grow(p + launch_ * t1);
    // Without a goal in this step the array may still hold an earlier one.
    if (goalActed_)
        for (const Vec3& p : goal1_) scene.grow(p);
    const Affine place = Affine::fromGl(s.ballMatrix);
    if (place.determinant() != 0.0 && std::isfinite(place.determinant()) && !colliders_.empty()) {
        const Affine toBall = place.inverse();
        for (std::size_t c = 0; c < colliders_.size(); ++c) {
            const Affine l = then(placementOf(c, t1), toBall);
            const Box& b = colliders_[c]->tree().bounds();
            // The corner's three bits choose between min and max for x, y and z: corner 5 is max
            // x, min y, max z.
            for (int corner = 0; corner < 8; ++corner)
                scene.grow(l(Vec3{corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                                  corner & 4 ? b.max.z : b.min.z}));
        }
    }
    // At least 1, so that a tiny scene does not condemn a small drift.
    const double size = std::max(length(scene.max - scene.min), 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double out = std::sqrt(scene.distanceSquared(at(s.after, i, 0)));
        // Distance outside the box against its diagonal: a scene of 3 by 4 by 0 measures 5, and a
        // particle fails when more than 5 outside it.
        if (out > size)
            return fail(s.time, "particle " + std::to_string(i) + " is " + shortest(out) +
                                    " beyond the scene, which is " + shortest(size) + " across");
    }
}

void Director::fail(double time, const std::string& why) {
    // The first failure is the cause; later ones must not replace it or its time.
    if (!failure_.empty()) return;
    failedAt_ = time;
    failure_ = why;
}

// Names the settings that differ from their defaults, with the values they had when the shot
// failed, since keyed ones change over time.
std::string Director::failure(long frame) const {
    if (failure_.empty()) return "";
    std::string set;
    const auto add = [&](const Control& c) {
        if (c.untouched()) return;
        const double value = controls_.valueAt(c.index, failedAt_);
        set += (set.empty() ? "" : ", ") + c.label + "=" + shortest(value);
    };
    for (const Control& c : controls_.parameters()) add(c);
    for (const Control& c : controls_.controls()) add(c);
    return "the shot ran away at frame " + std::to_string(frame) + " (host time " + shortest(failedAt_) + " s): " +
           failure_ + (set.empty() ? "; every parameter at its default" : "; with " + set);
}

// Must agree byte for byte with appendState: version and count, two energies, 24 bytes for each
// rest position and for the launch velocity, then the mark. Two particles make 24 + 72 + 8 = 104.
std::size_t Director::stateSize() const { return 4 + 4 + 8 + 8 + 24 * (rest_.size() + 1) + sizeof stateMagic; }

void Director::appendState(std::vector<std::uint8_t>& state) const {
    putU32(state, stateVersion);
    putU32(state, static_cast<std::uint32_t>(count_));
    putF64(state, launchEnergy_);
    putF64(state, input_);
    for (const Vec3& p : rest_)
        for (int c = 0; c < 3; ++c) putF64(state, p[c]);
    for (int c = 0; c < 3; ++c) putF64(state, launch_[c]);
    state.insert(state.end(), stateMagic, stateMagic + sizeof stateMagic);
}

// Returns the length of the director's block at the end of a state, or 0 when there is none that
// fits this ball.
std::size_t Director::stateTail(const std::vector<std::uint8_t>& state) const {
    const std::size_t size = stateSize();
    if (state.size() < size || std::memcmp(state.data() + state.size() - sizeof stateMagic, stateMagic, sizeof stateMagic) != 0)
        return 0;
    const std::uint8_t* in = state.data() + state.size() - size;
    // The reads rely on || going from left to right: the version comes first, then the count.
    if (getU32(in) != stateVersion || getU32(in) != static_cast<std::uint32_t>(count_)) return 0;
    return size;
}

// Takes the start of a block that stateTail has accepted; nothing is checked again here.
void Director::loadTail(const std::uint8_t* in) {
    in += 8;  // the version and the count, checked
    launchEnergy_ = getF64(in);
    input_ = getF64(in);
    for (Vec3& p : rest_)
        for (int c = 0; c < 3; ++c) p[c] = getF64(in);
    for (int c = 0; c < 3; ++c) launch_[c] = getF64(in);
    // Not stored, as it follows from the rest positions just read.
    restVolume_ = std::fabs(volumeOf(rest_, faces_));
    failure_.clear();  // a state from before a runaway plays on from there
}

// Empty when no goal acts or the ball has no placement yet. The goal is computed in the ball's
// frame, as the passes use it, and then taken to model space.
std::vector<Vec3> Director::goalInModel(double t, const float* ballMatrix) const {
    std::vector<Vec3> out;
    const Affine place = Affine::fromGl(ballMatrix);
    const double det = place.determinant();
    if (!goalActs(t) || !(det != 0.0 && std::isfinite(det))) return out;
    goal_.at(t, place.inverse(), rest_, launch_, offsetAt(t), out);
    for (Vec3& p : out) p = place(p);
    return out;
}

// Reshapes the shared collider to time t, which is why it is not const; keepOut shapes it anew for
// its own step.
std::vector<Vec3> Director::colliderInModel(std::size_t k, double t) {
    Collider& collider = *colliders_[k];
    collider.shapeAt(t, def_.fps);
    const Affine l = placementOf(k, t);
    std::vector<Vec3> out;
    out.reserve(collider.tree().vertices().size());
    for (const Vec3& v : collider.tree().vertices()) out.push_back(l(v));
    return out;
}

const std::vector<TriangleTree::Triangle>& Director::colliderTriangles(std::size_t k) const {
    return colliders_[k]->tree().triangles();
}

// Reading clears the flag, so a caller learns whether there was a contact since it last asked.
bool Director::takeContact() {
    const bool touched = contact_;
    contact_ = false;
    return touched;
}

}  // namespace spring::host
