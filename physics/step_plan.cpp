#include "physics/step_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "physics/particle_system.h"

namespace spring {

namespace {

/// A square this close to a band edge's square, or to the contact distance's, as a share of
/// it, is told by its root. The two tests round apart by a few units in the last place (the
/// edge's square, the root, the product), some 1e-16 each.
constexpr double bandGuard = 1e-12;

/// Lengths whose squares keep far from overflow and from the subnormals, where the squares'
/// rounding could no longer be bounded as a share.
inline bool squarable(double length) { return length >= 1e-100 && length <= 1e100; }

using ParticlePair = std::pair<const Particle*, const Particle*>;

ParticlePair unordered(const Particle* a, const Particle* b) { return a < b ? ParticlePair{a, b} : ParticlePair{b, a}; }

}  // namespace

/// Where the square of each particle pair's distance stands, for as long as no force that
/// might move particles has run (springs and angle forces only change velocities), and the
/// springs' parameters met so far, by their bits.
struct StepPlan::Building {
    std::map<ParticlePair, std::uint32_t> squareOf;
    std::map<std::array<std::uint64_t, 5>, std::uint32_t> parameterOf;
};

StepPlan::StepPlan(const ForceList& forces, std::uint64_t epoch_) : epoch(epoch_) {
    Building building;
    for (Force* f : forces) {
        if (!f->enabled) continue;
        if (auto* spring = dynamic_cast<SpringForce*>(f)) {
            addSprings(*spring, building);
        } else if (auto* angle = dynamic_cast<AngleForce*>(f); angle && angle->particles.size() >= 3) {
            addTriangle(*angle, building);
        } else {
            segments_.push_back({Kind::force, 0, 0, 0, 0, 0, 0, f});
            // Any force but gravity may move particles: the squares so far no longer hold.
            if (!dynamic_cast<GravityForce*>(f)) building.squareOf.clear();
        }
    }
    planHandOns();
}

std::uint32_t StepPlan::square() {
    squares_.push_back(0.0);
    return static_cast<std::uint32_t>(squares_.size() - 1);
}

StepPlan::Segment& StepPlan::open(Kind kind) {
    if (segments_.empty() || segments_.back().kind != kind) {
        const auto p = static_cast<std::uint32_t>(kind == Kind::springs ? pairs_.size() : triangles_.size());
        const auto s = static_cast<std::uint32_t>(sides_.size());
        segments_.push_back({kind, p, p, s, s, 0, 0, nullptr});
    }
    return segments_.back();
}

void StepPlan::addSprings(SpringForce& spring, Building& building) {
    std::array<std::uint64_t, 5> bits;
    const double values[5] = {spring.damping, spring.stiffness, spring.restLength, spring.contactDistance,
                              spring.tolerance};
    std::memcpy(bits.data(), values, sizeof values);
    auto [where, fresh] = building.parameterOf.try_emplace(bits, static_cast<std::uint32_t>(parameters_.size()));
    if (fresh) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const SpringLaw law = spring.law();
        SpringParameters p{law, nan, nan, nan};
        if (squarable(law.bandLow) && squarable(law.bandHigh)) {
            p.insideFrom = law.bandLow * law.bandLow * (1 + bandGuard);
            p.insideTo = law.bandHigh * law.bandHigh * (1 - bandGuard);
        }
        if (squarable(law.contactDistance)) p.clearFrom = law.contactDistance * law.contactDistance * (1 + bandGuard);
        parameters_.push_back(p);
    }
    Segment& segment = open(Kind::springs);
    for (const SpringForce::Pair& pair : spring.pairs) {
        Particle* a = spring.particles[static_cast<std::size_t>(pair.first)];
        Particle* b = spring.particles[static_cast<std::size_t>(pair.second)];
        const std::uint32_t at = square();
        building.squareOf[unordered(a, b)] = at;
        pairs_.push_back({a, b, where->second, at});
    }
    segment.last = static_cast<std::uint32_t>(pairs_.size());
}

void StepPlan::addTriangle(AngleForce& angle, Building& building) {
    Segment& segment = open(Kind::triangles);
    Triangle t{&angle, {}, {angle.shapeLow()[0], angle.shapeLow()[1]}, {angle.shapeHigh()[0], angle.shapeHigh()[1]}};
    for (int k = 0; k < 3; ++k) {
        const Particle* a = angle.particles[static_cast<std::size_t>(k)];
        const Particle* b = angle.particles[static_cast<std::size_t>((k + 1) % 3)];
        auto [where, fresh] = building.squareOf.try_emplace(unordered(a, b), 0);
        if (fresh) {
            where->second = square();
            sides_.push_back({a, b, where->second});
        }
        t.square[k] = where->second;
    }
    triangles_.push_back(t);
    segment.last = static_cast<std::uint32_t>(triangles_.size());
    segment.lastSide = static_cast<std::uint32_t>(sides_.size());
}

/// Each triangle that keeps its shape hands velocities on: corner 2 and then corner 1 take
/// corner 0's, corner 0 takes corner 1's. Over a run of such triangles each particle ends up
/// with the velocity some particle had before the run.
void StepPlan::planHandOns() {
    std::size_t mostHandOns = 0;
    for (Segment& segment : segments_) {
        if (segment.kind != Kind::triangles) continue;
        std::map<const Particle*, const Particle*> source;
        const auto from = [&](const Particle* p) {
            const auto found = source.find(p);
            return found == source.end() ? p : found->second;
        };
        for (std::uint32_t k = segment.first; k < segment.last; ++k) {
            Particle* const* p = triangles_[k].force->particles.data();
            const Particle* v0 = from(p[0]);
            const Particle* v1 = from(p[1]);
            source[p[2]] = v0;
            source[p[0]] = v1;
            source[p[1]] = v0;
        }
        segment.firstHandOn = static_cast<std::uint32_t>(handOns_.size());
        for (const auto& [to, was] : source)
            if (to != was) handOns_.push_back({const_cast<Particle*>(to), was});
        segment.lastHandOn = static_cast<std::uint32_t>(handOns_.size());
        mostHandOns = std::max<std::size_t>(mostHandOns, segment.lastHandOn - segment.firstHandOn);
    }
    handed_.resize(mostHandOns);
}

void StepPlan::apply() {
    for (const Segment& s : segments_) {
        switch (s.kind) {
            case Kind::springs: springs(s); break;
            case Kind::triangles: triangles(s); break;
            case Kind::force: s.force->apply(); break;
        }
    }
}

// SpringForce::apply, pair by pair, but for the pairs plainly inside their band and out of
// contact, which it would leave as they are.
void StepPlan::springs(const Segment& segment) {
    double* const squares = squares_.data();
    const SpringParameters* const parameters = parameters_.data();
    for (std::uint32_t k = segment.first; k < segment.last; ++k) {
        const SpringPair& pair = pairs_[k];
        Particle& a = *pair.a;
        Particle& b = *pair.b;
        const Vec3d d = a.position - b.position;
        const double square = d.lengthSquared();
        squares[pair.square] = square;
        const SpringParameters& s = parameters[pair.parameters];
        if (square > s.insideFrom && square < s.insideTo && square > s.clearFrom) continue;
        const double l = std::sqrt(square);
        if (l == 0.0) continue;
        s.law.act(a, b, d, l);
    }
}

// A run of angle forces: when every triangle keeps its shape, which the squares of its sides
// tell, none receives a force and their hand-ons come to one gather of velocities. Otherwise
// each applies as itself, in order.
void StepPlan::triangles(const Segment& segment) {
    double* const squares = squares_.data();
    for (std::uint32_t k = segment.firstSide; k < segment.lastSide; ++k) {
        const Side& side = sides_[k];
        squares[side.square] = (side.b->position - side.a->position).lengthSquared();
    }
    bool keep = true;
    for (std::uint32_t k = segment.first; k < segment.last; ++k) {
        const Triangle& t = triangles_[k];
        keep &= AngleForce::keepsShape(squares[t.square[0]], squares[t.square[1]], squares[t.square[2]], t.low, t.high);
    }
    if (!keep) {
        for (std::uint32_t k = segment.first; k < segment.last; ++k) triangles_[k].force->AngleForce::apply();
        return;
    }
    Vec3d* const handed = handed_.data();
    const HandOn* const handOns = handOns_.data() + segment.firstHandOn;
    const std::uint32_t n = segment.lastHandOn - segment.firstHandOn;
    for (std::uint32_t k = 0; k < n; ++k) handed[k] = handOns[k].from->velocity;
    for (std::uint32_t k = 0; k < n; ++k) handOns[k].to->velocity = handed[k];
}

}  // namespace spring
