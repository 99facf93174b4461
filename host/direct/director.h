#pragma once
// The host's say in every step of a directed shot (the plug-in's setStepHook): after the
// plug-in's Euler step it pulls the particles toward the goal (a spring it integrates
// implicitly, so that no stiffness makes it diverge), makes good the volume the surface lost,
// hands over between the goal's motion and the simulation, keeps every surface particle's
// path out of the colliders and holds the pinned particles on the goal; and it guards the
// shot, stopping it at the first step whose numbers run away. All of it in the ball's own
// frame, in a fixed order, with no clock and no thread of its own: the steps stay
// deterministic. A particle it leaves alone keeps the plug-in's bits.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/direct/collider.h"
#include "host/direct/direct_math.h"
#include "host/direct/directing_def.h"
#include "host/direct/goal.h"
#include "host/session/controls.h"
#include "interface/spring_plugin.h"

namespace spring::host {

class Director {
public:
    using Face = std::array<std::int32_t, 3>;

    /// Directs a ball of `count` particles as `def` says, its parameters read from `controls`
    /// (which must hold addDirectingParameters' for def's colliders and outlive the director).
    /// `initial` is the state init left (6 doubles a particle, the ball's frame): its rest shape
    /// and launch velocity. `faces` its surface, wound outward (getBallMesh). Reads every file
    /// the def names; throws HostError.
    Director(const DirectingDef& def, const ControlTable& controls, const std::vector<double>& initial,
             std::vector<Face> faces);
    ~Director();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    /// The plug-in's step hook, with the director as its context.
    static void hook(void* context, SpringStep* step) noexcept;
    /// One step, as the hook hands it over.
    void step(SpringStep& step);

    /// Whether the guard stopped the shot, and its one line for the frame the shot was at.
    bool failed() const { return !failure_.empty(); }
    std::string failure(long frame) const;

    /// The host's part of the shot's state, kept beside the plug-in's: appended to its end.
    std::size_t stateSize() const;
    void appendState(std::vector<std::uint8_t>& state) const;
    /// The bytes of the host's part at the end of `state`; 0 if it ends in none of this shot's.
    std::size_t stateTail(const std::vector<std::uint8_t>& state) const;
    /// Takes back a part that stateTail() found, at `tail`.
    void loadTail(const std::uint8_t* tail);

    /// The goal in model space at host time t for a ball placed by `ballMatrix` (getBallMatrix's
    /// 16 floats), a point per covered particle; empty without a goal that acts.
    std::vector<Vec3> goalInModel(double t, const float* ballMatrix) const;
    /// Whether the goal acts: a weight or a pin.
    bool goalActs(double t) const;
    /// Collider k's vertices in model space at host time t, and its triangles.
    std::vector<Vec3> colliderInModel(std::size_t k, double t);
    const std::vector<TriangleTree::Triangle>& colliderTriangles(std::size_t k) const;
    std::size_t colliders() const { return colliders_.size(); }
    const std::vector<Face>& faces() const { return faces_; }
    /// Whether any surface particle touched a collider in the steps since the last call.
    bool takeContact();

private:
    struct Values;
    /// A step's times, the ball's placement both ways, the parameters at its end, the masses.
    struct Moment;
    Values valuesAt(double t) const;
    /// The goal's offset, "goal x/y/z", at host time t.
    Vec3 offsetAt(double t) const;
    /// Whether the goal acts with "goal" at `goal`: above 0, or with pins.
    bool goalActsAt(double goal) const;
    /// The step's state as the plug-in left it, into the scratch, and the bodies it reports.
    void take(const SpringStep& step);
    Vec3 goalVelocity(std::size_t i, double h) const;
    /// The goal's spring, the hold of the hand-over, the volume, one collider, the pins.
    void pullTowardGoal(const Moment& m);
    void holdOnGoal(const Moment& m);
    void keepVolume(const Moment& m);
    void keepOut(std::size_t collider, const Moment& m);
    struct SurfacePoint;
    struct Frames;
    /// A surface point that met a collider: its particles (their bodies) moved to where it
    /// ends, `b` in the collider's frame, and its velocity's press into the surface taken away.
    void touched(const SurfacePoint& point, const Frames& frames, const Vec3& b, const Vec3& normal, const Vec3& to,
                 const Vec3& velocity, const Moment& m);
    void pin(const Moment& m);
    Affine placementOf(std::size_t collider, double t) const;
    void fail(double time, const std::string& why);
    void guard(const SpringStep& step, double energyBefore);

    const ControlTable& controls_;
    DirectingDef def_;
    std::int32_t count_;
    std::vector<Face> faces_;
    std::vector<std::int32_t> surface_;  ///< the particles the faces use, ascending
    /// Where the surface meets the colliders: its particles, then the middle of each edge and
    /// of each face, so that a collider thinner than an edge does not pass between particles.
    /// A point of n particles is their mean; what moves it moves each of them alike.
    struct SurfacePoint {
        std::array<std::int32_t, 3> of{};
        int count = 1;
    };
    std::vector<SurfacePoint> surfacePoints_;
    std::vector<Vec3> rest_;             ///< the shape init built, the ball's frame
    Vec3 launch_;                        ///< the velocity init gave, the mean of the particles'
    double restVolume_ = 0.0;
    double launchEnergy_ = 0.0;          ///< the particles' energy of motion after init
    double input_ = 0.0;                 ///< what the director's pushes gave it since
    std::vector<double> weight_;
    std::vector<bool> pinned_;
    Goal goal_;
    std::vector<std::unique_ptr<Collider>> colliders_;
    bool contact_ = false;
    bool goalActed_ = false;  ///< in the last step: goal1_ holds its goal
    double failedAt_ = 0.0;
    std::string failure_;
    // A step's scratch.
    std::vector<Vec3> p0_, p1_, v1_, goal0_, goal1_, gradient_;
    std::vector<bool> changed_, held_;
    /// Each particle's body this step: the first particle the step moved exactly alike (a firm
    /// ball hands one velocity to all of its surface and centre, so a push on one is a push on all).
    std::vector<std::int32_t> body_;
};

}  // namespace spring::host
