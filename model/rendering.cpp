#include "model/ball.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "interface/kestrom.h"
#include "interface/rasteriser_discard.h"
#include "model/ball_geometry.h"
#include "model/controls.h"

namespace spring {

namespace {

float controlFloat(HostInputs& host, std::int32_t index) {
    return static_cast<float>(host.controlValue(index));
}

void drawBallTriangles(ParticleSystem& system) {
    glBegin(GL_TRIANGLES);
    for (std::size_t k = 0; k < 20; ++k) {
        const Triangle& t = ballTriangles[k];
        const Vec3d& pa = system.particleAt(t[0]).position;
        const Vec3d& pb = system.particleAt(t[1]).position;
        const Vec3d& pc = system.particleAt(t[2]).position;
        const double e1[3] = {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z};
        const double e2[3] = {pb.x - pc.x, pb.y - pc.y, pb.z - pc.z};
        double n[3];
        unitCross(e1, e2, n);  // one normal a face: flat shading; (0, 0, 0) for a collapsed face
        glNormal3dv(n);
        glVertex3d(pa.x, pa.y, pa.z);
        glVertex3d(pb.x, pb.y, pb.z);
        glVertex3d(pc.x, pc.y, pc.z);
    }
    glEnd();
}

}  // namespace

void Ball::drawModel(HostInputs& host) {
    diffuse_color(0.8, 0.3, 0.8);
    glPushMatrix();
    glTranslatef(controlFloat(host, control::startX), controlFloat(host, control::startY),
                 controlFloat(host, control::startZ));
    glRotatef(static_cast<float>(heading), 0.0f, 1.0f, 0.0f);
    // Pitch the ball's own z axis, its flight axis, up or down toward the end point.
    if (flightVector.y > 0)
        glRotatef(static_cast<float>(-elevation), 1.0f, 0.0f, 0.0f);
    else if (flightVector.y < 0)
        glRotatef(static_cast<float>(elevation), 1.0f, 0.0f, 0.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, ballMatrix);
    // The placements are captured either way; the triangles only where they can be seen.
    if (!rasteriserDiscards()) drawBallTriangles(ballSystem());
    glPopMatrix();

    diffuse_color(0.3, 0.8, 0.8);
    glPushMatrix();
    glTranslatef(controlFloat(host, control::wallX), controlFloat(host, control::wallY),
                 controlFloat(host, control::wallZ));
    glRotatef(controlFloat(host, control::wallRotate), 0.0f, 1.0f, 0.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, wallMatrix);
    box(host.controlValue(control::wallWidth), host.controlValue(control::wallLength),
        host.controlValue(control::wallHeight));
    glPopMatrix();
}

}  // namespace spring
