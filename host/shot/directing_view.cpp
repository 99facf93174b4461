/*
 * Draws a directed shot's extras into the current OpenGL context with fixed-function calls: first
 * the colliders as flat-shaded triangles, then the goal shape as a wireframe. Both come from the
 * shot's director at the shot's current time, already in model space. The colliders go first so
 * that the depth they write can hide goal lines behind them. A shot without a director leaves the
 * GL state untouched.
 */
#include "host/shot/directing_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "host/direct/director.h"

namespace spring::host {

void drawDirecting(Shot& shot, DirectingShown shown) {
    Director* director = shot.director();
    if (!director) return;
    const double t = shot.time();
    // These groups cover the enables, depth mask, colour mask, colour and line width set below;
    // any further state changed here needs its own bit.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // With the modelview at identity, only the caller's projection matrix places the vertices.
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    if (shown.colliders != DirectingShown::Colliders::none) {
        // Depth is still written, so a holdout collider hides what is drawn later behind it while
        // staying unseen.
        if (shown.colliders == DirectingShown::Colliders::holdout) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // Flat, lit from above and to the side, either side of a face alike (a mesh of the
        // user's may be wound any way, or open): never darker than half its colour.
        const Vec3 light = unit(Vec3{0.4, 0.8, 0.45});
        for (std::size_t k = 0; k < director->colliders(); ++k) {
            const std::vector<Vec3> v = director->colliderInModel(k, t);
            glBegin(GL_TRIANGLES);
            for (const auto& f : director->colliderTriangles(k)) {
                const Vec3 &a = v[static_cast<std::size_t>(f[0])], &b = v[static_cast<std::size_t>(f[1])],
                           &c = v[static_cast<std::size_t>(f[2])];
                // A face pointing straight up or down gets about 0.5 + 0.5 * 0.8 = 0.9.
                const double lit = 0.5 + 0.5 * std::fabs(dot(unit(cross(b - a, c - a)), light));
                glColor3f(colliderColour[0] * static_cast<float>(lit), colliderColour[1] * static_cast<float>(lit),
                          colliderColour[2] * static_cast<float>(lit));
                for (const Vec3* p : {&a, &b, &c}) glVertex3d(p->x, p->y, p->z);
            }
            glEnd();
        }
        // The goal lines need colour writes back on after a holdout.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    float ball[16] = {};
    if (shown.goal && shot.plugin().getBallMatrix) shot.plugin().getBallMatrix(ball);
    const std::vector<Vec3> goal = shown.goal ? director->goalInModel(t, ball) : std::vector<Vec3>{};
    if (!goal.empty()) {
        glLineWidth(1.5f);
        glColor3fv(goalColour.data());
        glBegin(GL_LINES);
        for (const auto& f : director->faces())
            for (int e = 0; e < 3; ++e) {
                const auto a = static_cast<std::size_t>(f[static_cast<std::size_t>(e)]);
                const auto b = static_cast<std::size_t>(f[static_cast<std::size_t>((e + 1) % 3)]);
                // Triangle 0, 1, 2 draws 0-1 and 1-2 but skips 2-0, which the neighbour running it
                // as 0-2 draws.
                if (a >= goal.size() || b >= goal.size() || a > b) continue;  // each edge once, from its lower end
                glVertex3d(goal[a].x, goal[a].y, goal[a].z);
                glVertex3d(goal[b].x, goal[b].y, goal[b].z);
            }
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}

}  // namespace spring::host
