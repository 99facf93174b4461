#include "host/looks/onion_skin.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/looks/ball_surface.h"

namespace spring::host {

namespace {

using Vec = std::array<double, 3>;

/// A ghost's place in the drawing order: its frame, and how far its centre lies from the eye.
struct Ghost {
    std::size_t frame;
    std::array<float, 4> colour;
    double distance;
};

}  // namespace

void OnionSkin::draw(const std::vector<FrameFacts>& facts, std::size_t n, const std::array<double, 3>& eye) const {
    if (!any() || facts.empty()) return;
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT |
                 GL_POLYGON_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);  // the ghosts see the scene but hide nothing of each other

    if (trail) {
        glLineWidth(2.0f);
        glColor4f(1.0f, 0.8f, 0.2f, 0.9f);
        glBegin(GL_LINE_STRIP);
        for (const FrameFacts& f : facts) glVertex3d(f.centre[0], f.centre[1], f.centre[2]);
        glEnd();
    }
    std::vector<Ghost> order;
    for (int side = -1; side <= 1 && ghosts > 0 && !faces.empty(); side += 2)
        for (int g = ghosts; g >= 1; --g) {
            const long m = static_cast<long>(n) + side * g * std::max(every, 1);
            if (m < 0 || m >= static_cast<long>(facts.size())) continue;
            // Fainter with distance; before in the ball's colour, after a little paler.
            const float alpha = 0.45f * (1.0f - static_cast<float>(g - 1) / static_cast<float>(ghosts + 1));
            const float pale = side > 0 ? 0.35f : 0.0f;
            const FrameFacts& f = facts[static_cast<std::size_t>(m)];
            const Vec d = {f.centre[0] - eye[0], f.centre[1] - eye[1], f.centre[2] - eye[2]};
            order.push_back({static_cast<std::size_t>(m),
                             {colour[0] + (1 - colour[0]) * pale, colour[1] + (1 - colour[1]) * pale,
                              colour[2] + (1 - colour[2]) * pale, alpha},
                             std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])});
        }
    // Farthest first, each blended over those behind it; a little behind its own depth, so
    // that where it lies on the ball (at rest, a ghost is the ball) the ball is what shows.
    std::stable_sort(order.begin(), order.end(), [](const Ghost& a, const Ghost& b) { return a.distance > b.distance; });
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 4.0f);
    for (const Ghost& ghost : order) drawGhost(facts[ghost.frame], ghost.colour, eye);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

void OnionSkin::drawGhost(const FrameFacts& f, const std::array<float, 4>& c, const std::array<double, 3>& eye) const {
    const std::vector<float>& placed = f.placed;
    // A face that names a particle the frame does not have leaves the ghost out whole.
    for (const auto& face : faces)
        for (std::int32_t i : face)
            if (i < 0 || static_cast<std::size_t>(3 * i) + 2 >= placed.size()) return;
    if (jelly && smoothFaces_ != faces) {
        smoothFaces_ = faces;
        smooth_.reset();
        if (BallSurface::problemWith(faces).empty())
            smooth_ = std::make_shared<BallSurface>(faces, BallSurface::levelsFor(faces.size()));
    }
    if (!jelly || !smooth_) {
        glColor4f(c[0], c[1], c[2], c[3]);
        glBegin(GL_TRIANGLES);
        for (const auto& face : faces)
            for (std::int32_t i : face) {
                const auto k = static_cast<std::size_t>(3 * i);
                glVertex3f(placed[k], placed[k + 1], placed[k + 2]);
            }
        glEnd();
        return;
    }
    // The jelly of the ghost's frame: lit from the eye, clearer where it faces the eye and
    // denser toward its outline, as a translucent body reads; its far side not drawn.
    BallSurface& surface = *smooth_;
    const std::vector<double> exact(placed.begin(), placed.end());
    surface.update(exact.data());
    const std::vector<float>& p = surface.positions();
    const std::vector<float>& normal = surface.normals();
    shade_.resize(4 * surface.points());
    for (std::size_t v = 0; v < surface.points(); ++v) {
        Vec toEye = {eye[0] - p[3 * v], eye[1] - p[3 * v + 1], eye[2] - p[3 * v + 2]};
        const double length = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
        const double facing = length > 0.0 ? (normal[3 * v] * toEye[0] + normal[3 * v + 1] * toEye[1] +
                                              normal[3 * v + 2] * toEye[2]) / length
                                           : 1.0;
        const double edge = 1.0 - std::clamp(facing, 0.0, 1.0);
        const double light = 0.55 + 0.45 * std::clamp(facing, 0.0, 1.0);
        for (std::size_t k = 0; k < 3; ++k) shade_[4 * v + k] = static_cast<float>(std::min(1.0, c[k] * light + 0.25 * edge * edge));
        shade_[4 * v + 3] = facing < 0.0 ? 0.0f : static_cast<float>(c[3] * (0.35 + 0.65 * edge * edge));
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p.data());
    glColorPointer(4, GL_FLOAT, 0, shade_.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(surface.triangles().size()), GL_UNSIGNED_INT,
                   surface.triangles().data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace spring::host
