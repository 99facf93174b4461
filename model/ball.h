#pragma once
// One shot of the soft ball as a value: its particle system with the forces, the behaviour,
// shape keeping, the captured placements, the aim and the launch speed. Nothing of it is
// process-wide; whoever drives a shot holds a Ball (the plug-in holds one, tests their own).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "math/vecmath.h"
#include "model/ball_behaviour.h"
#include "model/ball_geometry.h"
#include "model/host_inputs.h"
#include "model/scene.h"
#include "model/shape_keeping.h"
#include "model/wall_contact.h"

namespace spring {

class Ball {
public:
    /// As the library loads: no scene yet, every field zero.
    Ball() = default;
    /// A ball moves as a whole (its scene and forces stay where they are); it is not copied:
    /// save() and load() give a second ball that plays on alike.
    Ball(Ball&&) noexcept = default;
    Ball& operator=(Ball&&) noexcept = default;
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;
    ~Ball() = default;

    BallBehaviour ballBehaviour;  ///< not reset by a new scene
    ShapeKeeping shapeKeeping;    ///< its forces sit in ballSystem() while active
    Vec3d flightVector;           ///< end point minus start point, rewritten every frame
    double heading = 0.0;         ///< degrees about y, see aimAlong()
    double elevation = 0.0;       ///< degrees from the horizontal plane, 0 to 90
    /// OpenGL's modelview matrices (16 floats, column-major, translation in 12 to 14) as the
    /// last draw placed the ball and the wall. All zeros before the first draw.
    float ballMatrix[16] = {};
    float wallMatrix[16] = {};
    double launchSpeed = 0.0;  ///< along the ball's own z, read from "velocity z" by init only
    WallInverse wallInverse;   ///< wallMatrix's inverse, kept while the matrix stays

    /// True once a scene has been built.
    bool built() const { return scene_ != nullptr; }
    /// The particle system; only while built().
    ParticleSystem& ballSystem() { return scene_->system; }
    const ParticleSystem& ballSystem() const { return scene_->system; }
    /// Particle `index`, 0 to 19; only while built().
    Particle& particle(std::int32_t index) { return *scene_->particles[static_cast<std::size_t>(index)]; }
    /// All 20 of them, particle 0 first; only while built().
    const Particle* const* particles() const { return scene_->particles.data(); }

    /// What init does to the model: launchSpeed from "velocity z", then buildScene().
    void init(HostInputs& host);
    /// A fresh scene launched along its own z at launchSpeed, in place of any earlier one;
    /// shape keeping forgets what it built on that. The behaviour is kept. If building fails
    /// the earlier scene stays.
    void buildScene();

    /// One frame on the current OpenGL context: advance(), then light and draw. Does nothing
    /// before a scene is built.
    void runFrame(HostInputs& host);
    /// A frame's physics, no OpenGL: aim from the controls, then the host's advance since the
    /// last frame integrated (the behaviour's update, the step plan and the steps). Does nothing
    /// before a scene is built.
    void advance(HostInputs& host);
    /// The longest Euler step the ball can take from its present shape without diverging: 0.05
    /// at most, shorter while it is firm and deformed. A frame integrates its advance as equal
    /// steps no longer than this; an advance that would take more than 1200 of them is cut to
    /// 1200 steps of this length.
    double stepLimit(HostInputs& host);
    /// True when the model-space point p lies strictly inside the wall box grown by
    /// wallMargin. False while wallMatrix cannot be inverted, that is before the first draw.
    bool hitsWall(Vec3d p, HostInputs& host);
    /// Draws the ball at the start point, turned along the flight, and the wall box; captures
    /// both placements. Expects the modelview matrix current and loaded with the identity.
    void drawModel(HostInputs& host);

    /// Bytes of the saved state (the layout in interface/spring_plugin.h); 0 before a scene.
    std::size_t savedSize() const;
    /// Writes savedSize() bytes to out. Only while built().
    void save(unsigned char* out) const;
    /// The ball that `size` saved bytes describe, built aside; nothing when they are refused.
    static std::optional<Ball> load(const unsigned char* data, std::size_t size);
    /// This ball becomes the one that `size` saved bytes describe, with the same bits as
    /// load() gives: restored into its own scene when that has the state's shape (the same
    /// angle forces, on or off alike), else built aside and put in its place. False, and
    /// nothing changed, when the bytes are refused.
    bool restore(const unsigned char* data, std::size_t size);

private:
    void integrate(HostInputs& host, double advance);
    /// system.step() with the host's say after it (HostInputs::directStep).
    void directedStep(HostInputs& host);
    /// Every field of an accepted state at `data` with header flags `flags`, into this
    /// ball's scene, which has the state's shape.
    void readSaved(const unsigned char* data, std::uint32_t flags);
    /// stepLimit() of a firm ball in its present shape.
    double measuredLimit();

    /// aimAlong(aimedAlong_), kept while the flight vector stays.
    Vec3d aimedAlong_;
    double aimHeading_ = 0.0, aimElevation_ = 0.0;
    bool aimKnown_ = false;

    std::unique_ptr<BallScene> scene_;
    /// A directed step's arrays, kept between steps; scratch, not state.
    struct StepScratch {
        std::vector<double> mass, before, after;
        std::vector<std::int32_t> body;
    };
    StepScratch scratch_;
};

}  // namespace spring
