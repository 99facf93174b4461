#pragma once
// A frame as a look draws it: the stage and the plug-in's redraw as ever, and on top what the
// host draws itself. The plug-in's own drawing of the ball can be kept out of the picture
// (its colour and depth masked while it draws) with its boxes kept whole through the drawing
// library; the ball is then drawn by the host from the particles. A layer keeps the scenery
// out of the picture as holdouts: in the depth buffer, hiding what lies behind it, unseen.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "host/gl/stage.h"
#include "host/looks/ball_surface.h"
#include "host/looks/burn_in.h"
#include "host/looks/look_options.h"
#include "host/session/drawing_record.h"
#include "host/session/particle_snapshot.h"
#include "host/shot/shot.h"

namespace spring::host {

class LookView final : public FrameView {
public:
    /// The look `options` asks for, on `stage`, into a picture of width x height, for the
    /// frames of `shot` (whose plug-in it reads, as loaded at each frame). What the plug-in
    /// lacks for it is said in one note, and the plug-in's own drawing shown instead: a
    /// jelly ball needs getBallMesh (a closed surface), getParticleState and getBallMatrix.
    /// `rate` is the shot's frame rate as the burn-in shows it. Throws HostError (a burn-in
    /// without its font).
    LookView(Shot& shot, const Stage& stage, const LookOptions& options, int width, int height,
             const std::string& rate = "");
    ~LookView() override;

    /// Before a frame: the camera it is seen through, its number and host time (burn-in).
    void at(const LookAtCamera& camera, std::size_t number = 0, double time = 0.0);
    /// A picture of another size from the next frame on (a window resized).
    void resize(int width, int height) { width_ = width, height_ = height; }
    /// What the host draws of its own into the scene, after the stage and before the ball,
    /// the shadow and the burn-in (the directing's colliders and goal), in every frame.
    void drawAlso(std::function<void()> draw) { also_ = std::move(draw); }
    /// Whether the ball is drawn as jelly, as asked and as the plug-in allows.
    bool jelly() const { return jelly_; }

    void begin() const override;
    void end() const override;

private:
    /// The plug-in as loaded now (the viewer loads it afresh), read for what the look needs.
    void prepare() const;
    /// Whether the contact shadow is drawn: the layer shows it and the plug-in gives particles.
    bool drawsShadow() const;
    void drawBall(const std::array<float, 3>& colour) const;
    std::vector<std::string> burnInLines() const;

    Shot& shot_;
    const Stage& stage_;
    LookOptions options_;
    int width_, height_;
    std::string rate_;
    LookAtCamera camera_;
    std::size_t number_ = 0;
    double time_ = 0.0;
    std::unique_ptr<BurnIn> burnIn_;
    std::function<void()> also_;

    // What the plug-in gives, read once a load.
    mutable const PluginLibrary* plugin_ = nullptr;
    mutable bool jelly_ = false, particles_ = false;
    mutable std::vector<std::int32_t> ball_;  ///< the ball's particles: its mesh's, else all
    mutable std::optional<BallSurface> surface_;
    // A frame's, kept for the next.
    mutable ParticleSnapshot snapshot_;
    mutable Drawing drawing_;
    mutable bool recording_ = false;
    mutable std::vector<float> texture_;  ///< the jelly's texture coordinates, a point's two
    struct Textures;
    mutable std::unique_ptr<Textures> textures_;
};

/// Whether `layer` shows the ball, and the contact shadow (with the jelly look, or asked for).
bool showsBall(Layer layer);
bool showsShadow(Layer layer, Look look);

}  // namespace spring::host
