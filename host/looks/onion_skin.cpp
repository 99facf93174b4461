#include "host/looks/onion_skin.h"

#include <GL/gl.h>

#include <cstdlib>


namespace spring::host {

void OnionSkin::draw(const std::vector<FrameFacts>& facts, std::size_t n) const {
    if (!any() || facts.empty()) return;
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);  // the ghosts see the scene but hide nothing of each other

    if (trail) {
        glLineWidth(2.0f);
        glColor4f(1.0f, 0.8f, 0.2f, 0.9f);
        glBegin(GL_LINE_STRIP);
        for (const FrameFacts& f : facts) glVertex3d(f.centre[0], f.centre[1], f.centre[2]);
        glEnd();
    }
    for (int side = -1; side <= 1 && ghosts > 0; side += 2)
        for (int g = ghosts; g >= 1; --g) {
            const long m = static_cast<long>(n) + side * g * std::max(every, 1);
            if (m < 0 || m >= static_cast<long>(facts.size())) continue;
            const std::vector<float>& placed = facts[static_cast<std::size_t>(m)].placed;
            // Fainter with distance; before in the ball's colour, after a little paler.
            const float alpha = 0.45f * (1.0f - static_cast<float>(g - 1) / static_cast<float>(ghosts + 1));
            const float pale = side > 0 ? 0.35f : 0.0f;
            glColor4f(colour[0] + (1 - colour[0]) * pale, colour[1] + (1 - colour[1]) * pale,
                      colour[2] + (1 - colour[2]) * pale, alpha);
            glBegin(GL_TRIANGLES);
            for (const auto& face : faces) {
                // A face that names a particle the frame does not have is left out whole.
                bool known = true;
                for (std::int32_t i : face) known = known && i >= 0 && static_cast<std::size_t>(3 * i) + 2 < placed.size();
                if (!known) continue;
                for (std::int32_t i : face) {
                    const auto k = static_cast<std::size_t>(3 * i);
                    glVertex3f(placed[k], placed[k + 1], placed[k + 2]);
                }
            }
            glEnd();
        }
    glPopMatrix();
    glPopAttrib();
}

}  // namespace spring::host
