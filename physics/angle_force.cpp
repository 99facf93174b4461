#include "physics/angle_force.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace spring {

namespace {

/// The cosine of the corner between e1 and e2 = -e3, as the model takes it, from
/// d = -dot(e1, e3): rounding can carry that of a flattened corner just past +-1. e2 is the
/// negation of a side already at hand: b - a is exactly -(a - b), so each product and sum of
/// dot(e1, e2) is exactly negated and the cosine keeps its bits (an exact zero may change
/// sign, which no arc cosine sees). A zero `lengths` gives NaN here, which the caller drops.
inline double cosineOf(double d, double lengths) { return std::clamp(d / lengths, -1.0, 1.0); }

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

/// A triangle's sides and the numerators of its corners' cosines, from the positions alone,
/// which do not change inside apply().
struct Sides {
    Vec3d e01, e12, e20;      ///< e1 of corner 0, 1 and 2
    double s01, s12, s20;     ///< their squared lengths
    double d0, d1, d2;        ///< dot(e1, e2) of corner 0, 1 and 2

    Sides(const Particle& p0, const Particle& p1, const Particle& p2)
        : e01(p1.position - p0.position),
          e12(p2.position - p1.position),
          e20(p0.position - p2.position),
          s01(e01.lengthSquared()),
          s12(e12.lengthSquared()),
          s20(e20.lengthSquared()),
          d0(-dot(e01, e20)),  // e2 = p2 - p0
          d1(-dot(e12, e01)),  // e2 = p0 - p1
          d2(-dot(e20, e12)) {}  // e2 = p1 - p2
};

/// The model's rule for every corner: each side's length once for the two corners that
/// share it (|a - b| and |b - a| have the same bits), the three angles, then the corners
/// hand their velocities on and are pushed in order, each seeing the velocities that the
/// corners before it left. Every value keeps its own order of operations.
void throughArcCosines(const AngleForce& f, Particle& p0, Particle& p1, Particle& p2, const Sides& t) {
    const double side01 = std::sqrt(t.s01), side12 = std::sqrt(t.s12), side20 = std::sqrt(t.s20);
    // |e2| x |e1| at each corner; a zero-length side leaves the corner without an angle.
    const double lengths0 = side20 * side01;
    const double lengths1 = side01 * side12;
    const double lengths2 = side12 * side20;
    const bool has0 = lengths0 != 0.0, has1 = lengths1 != 0.0, has2 = lengths2 != 0.0;
    // All three arguments first, then the three arc cosines back to back and without a branch
    // between them, so that they overlap; a corner without an angle just drops its value.
    const double c0 = cosineOf(t.d0, lengths0);
    const double c1 = cosineOf(t.d1, lengths1);
    const double c2 = cosineOf(t.d2, lengths2);
    const double a0 = std::acos(c0);
    const double a1 = std::acos(c1);
    const double a2 = std::acos(c2);
    const double theta0 = has0 ? AngleForce::fold(a0) : 0.0;
    const double theta1 = has1 ? AngleForce::fold(a1) : 0.0;
    const double theta2 = has2 ? AngleForce::fold(a2) : 0.0;

    corner(f, p0, p1, p2, has0, theta0, f.restAngles.x);
    corner(f, p1, p2, p0, has1, theta1, f.restAngles.y);
    corner(f, p2, p0, p1, has2, theta2, f.restAngles.z);
}

// Two tests stand in for the arc cosines where they cannot disagree with them, each for the
// reason given with it. Both need a triangle whose numbers keep far from overflow and
// underflow, and bands whose edges keep `edgeClearance` from 0 and pi: near those lies the
// fold, and the arc cosine grows too steep for the guard. A corner within `guard` of an edge
// always goes through its arc cosine.
constexpr double guard = 1e-9;
constexpr double edgeClearance = 1e-4;
constexpr double minSquare = 1e-120;
constexpr double maxSquare = 1e120;
constexpr double pi = 3.14159265358979323846;

/// Corner i's cosine c lies inside its band with the guard to spare when
/// low <= c|c| <= high. The model takes c = d / (sqrt(s) sqrt(s')) from d = dot(e1, e2) and
/// the squares s, s' of the corner's sides; x|x| is increasing, so d|d| against low and high
/// times s s' decides the same without the roots or the division. On the model's own d, s
/// and s', with every square in [minSquare, maxSquare], the cosine that this test sees and
/// the model's differ by at most ten units in the last place (2.2e-15): 2.2e-11 radians
/// where the edges keep their clearance. The edges' own cosines add 1.1e-12 and the arc
/// cosine its last-place error (4.4e-16); the guard is some forty times all of that.
inline bool insideBand(double d, double lengthsSquared, double low, double high) {
    const double m = d * std::fabs(d);
    return (m >= low * lengthsSquared) & (m <= high * lengthsSquared);
}

inline bool inRange(double square) { return (square >= minSquare) & (square <= maxSquare); }

/// Whether the triangle keeps a shape of the box: the squares of sides 01 and 12 within its
/// ratios to side 20's, which stays in range.
inline bool keepsShapeOf(const Particle& p0, const Particle& p1, const Particle& p2, const double* low,
                       const double* high) {
    const double s01 = (p1.position - p0.position).lengthSquared();
    const double s12 = (p2.position - p1.position).lengthSquared();
    const double s20 = (p0.position - p2.position).lengthSquared();
    return AngleForce::keepsShape(s01, s12, s20, low, high);
}

/// The corners' hand-ons of a triangle that receives no force: corner 2 and then corner 1
/// take corner 0's velocity, corner 0 takes corner 1's. Only for three distinct particles,
/// which both tests ensure (no side of length zero): nothing written is read back.
inline void handOn(Particle& p0, Particle& p1, Particle& p2) {
    const Vec3d v0 = p0.velocity, v1 = p1.velocity;
    p2.velocity = v0;
    p0.velocity = v1;
    p1.velocity = v0;
}

/// A triangle out of its box: the band test of each corner, and the arc cosines if one fails.
[[gnu::noinline]] void deformed(const AngleForce& f, const double* low, const double* high, Particle& p0,
                                Particle& p1, Particle& p2) {
    const Sides t(p0, p1, p2);
    if (inRange(t.s01) && inRange(t.s12) && inRange(t.s20) && insideBand(t.d0, t.s20 * t.s01, low[0], high[0]) &&
        insideBand(t.d1, t.s01 * t.s12, low[1], high[1]) && insideBand(t.d2, t.s12 * t.s20, low[2], high[2])) {
        handOn(p0, p1, p2);
        return;
    }
    throughArcCosines(f, p0, p1, p2, t);
}

/// The cosines of a triangle whose sides 01, 12 and 20 have the squares a, b and 1, by the
/// law of cosines.
struct ShapeCosines {
    double c0, c1, c2;
    ShapeCosines(double a, double b)
        : c0((a + 1 - b) / (2 * std::sqrt(a))), c1((a + b - 1) / (2 * std::sqrt(a * b))),
          c2((b + 1 - a) / (2 * std::sqrt(b))) {}
};

}  // namespace

AngleForce::AngleForce(double damping_, double stiffness_, const Vec3d& restAngles_, double tolerance_)
    : damping(damping_), stiffness(stiffness_), restAngles(restAngles_), tolerance(tolerance_) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill(std::begin(low_), std::end(low_), nan);
    std::fill(std::begin(high_), std::end(high_), nan);
    std::fill(std::begin(shapeLow_), std::end(shapeLow_), nan);
    std::fill(std::begin(shapeHigh_), std::end(shapeHigh_), nan);
    double cosLow[3], cosHigh[3];
    for (int i = 0; i < 3; ++i) {
        // The edges exactly as corner() rounds them.
        const double lo = restAngles[i] - tolerance, hi = restAngles[i] + tolerance;
        // Written so that NaN fails: then no test, every apply() through the arc cosines.
        if (!(lo >= edgeClearance && hi <= pi - edgeClearance && hi - lo > 4 * guard)) return;
        // The cosine falls as the angle grows.
        cosLow[i] = std::cos(hi - guard);
        cosHigh[i] = std::cos(lo + guard);
    }
    for (int i = 0; i < 3; ++i) {
        low_[i] = cosLow[i] * std::fabs(cosLow[i]);
        high_[i] = cosHigh[i] * std::fabs(cosHigh[i]);
    }
    makeShapeBox(cosLow, cosHigh);
}

// In firm mode a triangle keeps its shape (its corners move with one velocity): the ratios
// a = s01 / s20 and b = s12 / s20 of its squared sides stay within rounding of the rest
// shape's. Across a box of such ratios each corner's cosine is monotonic in a and in b as
// long as no corner turns right angled there (the three signs checked below), so its
// extremes lie at the box's four corners: inside the band's guarded cosines by `margin`
// there, inside them all over the box. The model's cosine differs from the law of cosines on
// its own rounded squares by at most 3.3 u sqrt(S^2 / P) + 12 u, with u = 1.1e-16, S the sum
// of the three squares and P the product of the corner's two: each side errs by at most u of
// its own length, so the sides fall short of closing by at most u times the perimeter.
// S^2 / P stays below 65 across the box, which makes that 5e-15; the test's rounding of the
// ratios moves a cosine by less still. The margin covers both two hundred times over, and
// from the guarded cosines inward the guard does the rest.
void AngleForce::makeShapeBox(const double* cosLow, const double* cosHigh) {
    constexpr double margin = 1e-12;
    // The rest shape, by the law of sines: side 01 lies opposite corner 2, side 12 opposite 0.
    const double sin0 = std::sin(restAngles.x), sin1 = std::sin(restAngles.y), sin2 = std::sin(restAngles.z);
    const double a = (sin2 / sin1) * (sin2 / sin1), b = (sin0 / sin1) * (sin0 / sin1);
    // Written so that NaN fails. Sides 01 and 12 then stay in range with side 20, and S^2 / P
    // below 50 here stays below 65 within a sixteenth of each ratio.
    if (!(a >= 1e-10 && a <= 1e10 && b >= 1e-10 && b <= 1e10)) return;
    if (!((1 + a + b) * (1 + a + b) <= 50 * std::min({a, a * b, b}))) return;
    const auto inside = [&](double c, int i) { return c >= cosLow[i] + margin && c <= cosHigh[i] - margin; };
    // +1 or -1, or 0 where rounding could decide the sign.
    const auto sign = [](double v, double size) { return v > 1e-9 * size ? 1 : (v < -1e-9 * size ? -1 : 0); };
    for (double width = std::min(1.0 / 16, tolerance); width > 1e-12; width /= 2) {
        const double as[2] = {a * (1 - width), a * (1 + width)}, bs[2] = {b * (1 - width), b * (1 + width)};
        bool fits = true;
        int signs[3] = {};
        for (double x : as) {
            for (double y : bs) {
                // The numerators of the three cosines, affine in x and y: of one sign at the
                // box's four corners, of that sign all over it.
                const double size = 1 + x + y;
                const int now[3] = {sign(x + 1 - y, size), sign(x + y - 1, size), sign(y + 1 - x, size)};
                for (int k = 0; k < 3; ++k) {
                    if (now[k] == 0 || (signs[k] != 0 && now[k] != signs[k])) fits = false;
                    signs[k] = now[k];
                }
                const ShapeCosines c(x, y);
                fits = fits && inside(c.c0, 0) && inside(c.c1, 1) && inside(c.c2, 2);
            }
        }
        if (fits) {
            shapeLow_[0] = as[0];
            shapeLow_[1] = bs[0];
            shapeHigh_[0] = as[1];
            shapeHigh_[1] = bs[1];
            return;
        }
    }
}

void AngleForce::apply() {
    Particle& p0 = *particles[0];
    Particle& p1 = *particles[1];
    Particle& p2 = *particles[2];
    if (keepsShapeOf(p0, p1, p2, shapeLow_, shapeHigh_))
        handOn(p0, p1, p2);
    else
        deformed(*this, low_, high_, p0, p1, p2);
}

void AngleForce::applyThroughArcCosines() {
    Particle& p0 = *particles[0];
    Particle& p1 = *particles[1];
    Particle& p2 = *particles[2];
    throughArcCosines(*this, p0, p1, p2, Sides(p0, p1, p2));
}

}  // namespace spring
