#include "physics/angle_force.h"

#include <algorithm>
#include <cmath>

namespace spring {

namespace {

/// The cosine of the corner between e1 and e2 = -e3, as the model takes it: rounding can carry
/// that of a flattened corner just past +-1. e2 is the negation of a side already at hand:
/// b - a is exactly -(a - b), so each product and sum of dot(e1, e2) is exactly negated and
/// the cosine keeps its bits (an exact zero may change sign, which no arc cosine sees).
/// A zero `lengths` gives NaN here, which the caller then drops.
inline double cosineOf(const Vec3d& e1, const Vec3d& e3, double lengths) {
    return std::clamp(-dot(e1, e3) / lengths, -1.0, 1.0);
}

/// Corner i, outside its dead band, hands its velocity on to corner k and is pushed along the
/// line to the midpoint of the opposite side. Kept apart from apply(): a ball in flight keeps
/// its corners inside their bands, and apply() stays short for it.
[[gnu::noinline]] void push(const AngleForce& f, Particle& pi, Particle& pj, Particle& pk, double theta,
                            double rest) {
    const Vec3d w1 = pj.velocity - pi.velocity;
    // Corner k takes corner i's velocity on every pass, force or not; w2 is therefore an
    // absolute velocity, unlike w1.
    pk.velocity = pi.velocity;
    const Vec3d w2 = pk.velocity;
    const Vec3d e1 = pj.position - pi.position;
    const Vec3d e2 = pk.position - pi.position;
    const Vec3d e3 = pj.position - pk.position;
    const Vec3d toMid = e2 + (e3 / 2);
    const double reach = toMid.length();
    // A corner on the midpoint of its opposite side has no direction to be pushed in.
    if (reach == 0.0) return;
    Vec3d n = toMid;
    n /= reach;
    const double s = -(((dot(e1, w1) + dot(e2, w2)) * f.damping) + ((theta - rest) * f.stiffness));
    pi.force += s * n;
}

/// Corner i's turn: only the hand-on to corner k, unless it has an angle outside its band.
inline void corner(const AngleForce& f, Particle& pi, Particle& pj, Particle& pk, bool hasAngle, double theta,
                   double rest) {
    if (hasAngle && (theta > rest + f.tolerance || theta < rest - f.tolerance))
        push(f, pi, pj, pk, theta, rest);
    else
        pk.velocity = pi.velocity;
}

}  // namespace

void AngleForce::apply() {
    Particle& p0 = *particles[0];
    Particle& p1 = *particles[1];
    Particle& p2 = *particles[2];
    // Positions do not change inside apply(), only velocities and forces do. So the three
    // angles are taken first, from the positions alone, each side's length once for the two
    // corners that share it (|a - b| and |b - a| have the same bits); then the corners hand
    // their velocities on and are pushed in order, each seeing the velocities that the
    // corners before it left. Every value keeps its own order of operations.
    const Vec3d e01 = p1.position - p0.position;  // e1 of corner 0
    const Vec3d e12 = p2.position - p1.position;  // e1 of corner 1
    const Vec3d e20 = p0.position - p2.position;  // e1 of corner 2
    const double side01 = e01.length(), side12 = e12.length(), side20 = e20.length();
    // |e2| x |e1| at each corner; a zero-length side leaves the corner without an angle.
    const double lengths0 = side20 * side01;
    const double lengths1 = side01 * side12;
    const double lengths2 = side12 * side20;
    const bool has0 = lengths0 != 0.0, has1 = lengths1 != 0.0, has2 = lengths2 != 0.0;
    // All three arguments first, then the three arc cosines back to back and without a branch
    // between them, so that they overlap; a corner without an angle just drops its value.
    const double c0 = cosineOf(e01, e20, lengths0);  // e2 = p2 - p0
    const double c1 = cosineOf(e12, e01, lengths1);  // e2 = p0 - p1
    const double c2 = cosineOf(e20, e12, lengths2);  // e2 = p1 - p2
    const double a0 = std::acos(c0);
    const double a1 = std::acos(c1);
    const double a2 = std::acos(c2);
    const double theta0 = has0 ? fold(a0) : 0.0;
    const double theta1 = has1 ? fold(a1) : 0.0;
    const double theta2 = has2 ? fold(a2) : 0.0;

    corner(*this, p0, p1, p2, has0, theta0, restAngles.x);
    corner(*this, p1, p2, p0, has1, theta1, restAngles.y);
    corner(*this, p2, p0, p1, has2, theta2, restAngles.z);
}

}  // namespace spring
