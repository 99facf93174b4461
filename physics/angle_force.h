#pragma once

#include "physics/force.h"

namespace spring {

/// Keeps the corner angles of a triangle of three attached particles near `restAngles`
/// (radians, component i for corner i), pushing each corner along the line to the midpoint
/// of its opposite side. Every apply() also hands velocities on between the corners.
class AngleForce : public Force {
public:
    double damping;    ///< coefficient of the velocity term; the behaviour rewrites it
    double stiffness;  ///< coefficient of the angle error
    const Vec3d restAngles;  ///< radians; fixed, as the bands below are made from them
    const double tolerance;  ///< half-width of the dead band, radians; fixed likewise

    AngleForce(double damping_, double stiffness_, const Vec3d& restAngles_, double tolerance_);

    /// A triangle whose corners are all inside their bands, short of the edges by a rounding
    /// guard, receives no force and needs no arc cosine, square root or division to show it:
    /// a triangle in the shape of its rest is told by its sides' squares alone, any other by
    /// a test on each corner's cosine. The rest goes through the arc cosines. Same bits as
    /// applyThroughArcCosines() either way.
    void apply() override;

    /// An arc cosine's angle as the model takes it, current and rest angles alike: above
    /// 3.141592 (not pi) it becomes 6.283184 minus itself. As acos never exceeds pi, only an
    /// angle within about 7e-7 of pi changes, to just below 3.141592.
    static constexpr double fold(double theta) { return theta > 3.141592 ? 6.283184 - theta : theta; }

    /// apply() with every corner's angle through its arc cosine: the reference that apply()
    /// matches bit for bit.
    void applyThroughArcCosines();

    /// The box of shape ratios described below, as {01 / 20, 12 / 20}: a triangle whose squared
    /// sides s01, s12, s20 (s20 in [1e-100, 1e100]) give ratios inside it receives no force.
    /// NaN where there is none.
    const double* shapeLow() const { return shapeLow_; }
    const double* shapeHigh() const { return shapeHigh_; }
    /// Whether squared sides s01, s12 and s20 keep a shape of the box low .. high.
    static bool keepsShape(double s01, double s12, double s20, const double* low, const double* high) {
        return (s20 >= 1e-100) & (s20 <= 1e100) & (s01 >= low[0] * s20) & (s01 <= high[0] * s20) &
               (s12 >= low[1] * s20) & (s12 <= high[1] * s20);
    }

private:
    /// Corner i's band in a form that its unnormalised cosine is compared with: inside with
    /// the guard to spare when low_[i] <= c|c| <= high_[i]. NaN where a band cannot be tested
    /// that way, as no comparison with NaN holds.
    double low_[3];
    double high_[3];
    /// The ratios of squared sides 01 / 20 and 12 / 20 within which all three corners are
    /// inside their bands: a box around the rest shape. NaN where there is none.
    double shapeLow_[2];
    double shapeHigh_[2];

    void makeShapeBox(const double* cosLow, const double* cosHigh);
};

}  // namespace spring
