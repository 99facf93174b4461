#include "physics/angle_force.h"

#include <algorithm>
#include <cmath>

namespace spring {

namespace {

/// The cosine at corner i, between e1 = xj - xi and e2 = xk - xi, whose lengths multiply to
/// `lengths` (the product |e2| x |e1|, taken from the triangle's sides).
inline double cosineAt(const Vec3d& xi, const Vec3d& xj, const Vec3d& xk, double lengths) {
    // Rounding can carry the cosine of a flattened corner just past +-1.
    return std::clamp(dot(xj - xi, xk - xi) / lengths, -1.0, 1.0);
}

inline double angleOf(double cosine) {
    const double theta = std::acos(cosine);
    return theta > 3.141592 ? 6.283184 - theta : theta;
}

/// Corner i hands its velocity on to corner k and, outside its dead band, is pushed along
/// the line to the midpoint of the opposite side.
inline void push(const AngleForce& f, Particle& pi, Particle& pj, Particle& pk, double theta, double rest) {
    // Inside the band nothing but the hand-on happens; the test needs positions only.
    if (!(theta > rest + f.tolerance || theta < rest - f.tolerance)) {
        pk.velocity = pi.velocity;
        return;
    }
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

/// Corner i without an angle still hands its velocity on.
inline void handOn(Particle& pi, Particle& pk) { pk.velocity = pi.velocity; }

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
    const double side01 = (p1.position - p0.position).length();
    const double side12 = (p2.position - p1.position).length();
    const double side20 = (p0.position - p2.position).length();
    // |e2| x |e1| at each corner; a zero-length side leaves the corner without an angle.
    const double lengths0 = side20 * side01;
    const double lengths1 = side01 * side12;
    const double lengths2 = side12 * side20;
    const bool has0 = lengths0 != 0.0, has1 = lengths1 != 0.0, has2 = lengths2 != 0.0;
    const double c0 = has0 ? cosineAt(p0.position, p1.position, p2.position, lengths0) : 0.0;
    const double c1 = has1 ? cosineAt(p1.position, p2.position, p0.position, lengths1) : 0.0;
    const double c2 = has2 ? cosineAt(p2.position, p0.position, p1.position, lengths2) : 0.0;
    const double theta0 = has0 ? angleOf(c0) : 0.0;
    const double theta1 = has1 ? angleOf(c1) : 0.0;
    const double theta2 = has2 ? angleOf(c2) : 0.0;

    if (has0) push(*this, p0, p1, p2, theta0, restAngles.x); else handOn(p0, p2);
    if (has1) push(*this, p1, p2, p0, theta1, restAngles.y); else handOn(p1, p0);
    if (has2) push(*this, p2, p0, p1, theta2, restAngles.z); else handOn(p2, p1);
}

}  // namespace spring
