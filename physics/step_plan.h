#pragma once
// A system's force pass laid out once for as long as its forces stay as they are: the
// springs as one table of particle pairs and parameters, the angle forces as triangles whose
// sides' squares come from the springs along them, any other force called as itself. The
// bits are those of every force's own apply() in list order.

#include <cstdint>
#include <vector>

#include "physics/angle_force.h"
#include "physics/force.h"
#include "physics/spring_force.h"

namespace spring {

class ForceList;

class StepPlan {
public:
    /// The plan of `forces` as they stand now: made at forceEpoch() `epoch`.
    StepPlan(const ForceList& forces, std::uint64_t epoch);

    const std::uint64_t epoch;

    /// Every enabled force's contribution, in list order.
    void apply();

private:
    /// A spring's parameters, shared by every pair with the same ones, and the squared lengths
    /// that lie inside its dead band and out of contact beyond doubt (NaN: none), so that such
    /// a pair needs no square root: its length's root is only taken where the square comes
    /// within a share `bandGuard` of an edge's square, far beyond any rounding between them.
    struct SpringParameters {
        SpringLaw law;
        double insideFrom, insideTo, clearFrom;
    };
    struct SpringPair {
        Particle* a;
        Particle* b;
        std::uint32_t parameters;
        std::uint32_t square;  ///< where its squared length goes, for the triangles after it
    };
    /// An angle force and where its sides' squares 01, 12 and 20 are found.
    struct Triangle {
        AngleForce* force;
        std::uint32_t square[3];
        double low[2], high[2];  ///< its shape box
    };
    /// A side of a triangle with no spring before it in the pass: its square taken for it.
    struct Side {
        const Particle* a;
        const Particle* b;
        std::uint32_t square;
    };
    /// What the hand-ons of a run of triangles that all keep their shape come to: `to` takes
    /// the velocity that `from` had before the run.
    struct HandOn {
        Particle* to;
        const Particle* from;
    };
    enum class Kind { springs, triangles, force };
    struct Segment {
        Kind kind;
        std::uint32_t first, last;            ///< springs: pairs; triangles: triangles
        std::uint32_t firstSide, lastSide;    ///< triangles: sides of their own
        std::uint32_t firstHandOn, lastHandOn;  ///< triangles
        Force* force;                         ///< force: the force to call
    };

    std::vector<Segment> segments_;
    std::vector<SpringParameters> parameters_;
    std::vector<SpringPair> pairs_;
    std::vector<Triangle> triangles_;
    std::vector<Side> sides_;
    std::vector<HandOn> handOns_;
    std::vector<Vec3d> handed_;  ///< scratch for the hand-ons' velocities
    std::vector<double> squares_;

    void springs(const Segment& s);
    void triangles(const Segment& s);

    // Building the plan, force by force.
    struct Building;
    std::uint32_t square();
    Segment& open(Kind kind);
    void addSprings(SpringForce& spring, Building& building);
    void addTriangle(AngleForce& angle, Building& building);
    void planHandOns();
};

}  // namespace spring
