#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "math/vecmath.h"
#include "physics/force.h"
#include "physics/particle.h"

namespace spring {

class StepPlan;

/// A system's forces in the order they apply: a list of pointers that reads like a vector,
/// and whose every change counts as one for forceEpoch().
class ForceList {
public:
    using const_iterator = Force* const*;

    const_iterator begin() const { return list_.data(); }
    const_iterator end() const { return list_.data() + list_.size(); }
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    Force* operator[](std::size_t i) const { return list_[i]; }
    Force* back() const { return list_.back(); }
    operator const std::vector<Force*>&() const { return list_; }

    void reserve(std::size_t n) { list_.reserve(n); }
    void push_back(Force* force) {
        list_.push_back(force);
        forcesChanged();
    }
    void pop_back() {
        list_.pop_back();
        forcesChanged();
    }
    /// Takes out positions first .. last - 1.
    void erase(std::size_t first, std::size_t last) {
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(first), list_.begin() + static_cast<std::ptrdiff_t>(last));
        forcesChanged();
    }
    /// Takes out every force for which `drop` holds; the others keep their order.
    template <class Predicate>
    void eraseIf(Predicate drop) {
        list_.erase(std::remove_if(list_.begin(), list_.end(), drop), list_.end());
        forcesChanged();
    }

    friend bool operator==(const ForceList& a, const std::vector<Force*>& b) { return a.list_ == b; }
    friend bool operator==(const std::vector<Force*>& a, const ForceList& b) { return a == b.list_; }

private:
    std::vector<Force*> list_;
};

/// Point masses and the forces on them, advanced by fixed-step explicit Euler.
/// A solver sees the system through its flat state: 6 doubles a particle, position then
/// velocity (state) or velocity then force / mass (derivative). step() is the Euler step over
/// that state done in place, particle by particle, with the same bits as going through it.
class ParticleSystem {
public:
    /// Owned; a deque so that adding a particle never moves the ones that forces refer to.
    std::deque<Particle> particles;
    /// Not owned: whoever builds a force keeps it alive while it is registered.
    ForceList forces;
    double time = 0.0;
    double stepSize = 0.0;
    std::int32_t particleCount = 0;

    explicit ParticleSystem(double stepSize_);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    void addParticle(const Vec3d& position, const Vec3d& velocity, double mass);
    void addForce(Force& force) { forces.push_back(&force); }
    Particle& particleAt(std::int32_t index) { return particles[static_cast<std::size_t>(index)]; }
    Force& forceAt(std::int32_t index) { return *forces[static_cast<std::size_t>(index)]; }
    std::int32_t forceCount() const { return static_cast<std::int32_t>(forces.size()); }
    /// Removes list positions first .. last - 1; the forces themselves are left alive.
    void eraseForces(std::int32_t first, std::int32_t last);

    void step();
    void clearForces();
    /// Every enabled force in list order, as each one's apply() would, with the same bits:
    /// through a plan of the list made again whenever forceEpoch() has moved.
    void applyForces();
    /// The flat arrays hold stateSize() doubles each.
    void derivative(double* out);
    void getState(double* out) const;
    void setState(const double* in);
    std::int32_t stateSize() const { return 6 * particleCount; }

private:
    /// The particles' force accumulators, in particle order, in blocks that never move. Apart
    /// from the particles and in blocks of their own, clearing them streams only them, and the
    /// Euler step reads them alongside the particles without going through `force`.
    static constexpr std::size_t accumulatorBlock = 4096;
    std::vector<std::unique_ptr<Vec3d[]>> accumulators_;
    std::unique_ptr<StepPlan> plan_;
};

}  // namespace spring
