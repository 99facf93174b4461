#include "model/rendering.h"

#include <GL/gl.h>

#include "host/kestrom/kestrom.h"
#include "model/ball_geometry.h"
#include "model/frame_driver.h"
#include "model/scene.h"
#include "plugin/controls.h"
#include "plugin/host_services.h"

namespace spring {

float ballMatrix[16] = {};
float wallMatrix[16] = {};

namespace {

float controlFloat(std::int32_t index) { return static_cast<float>(controlValue(index)); }

void drawBallTriangles() {
    ParticleSystem& system = *ballSystem;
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

void drawModel() {
    diffuse_color(0.8, 0.3, 0.8);
    glPushMatrix();
    glTranslatef(controlFloat(control::startX), controlFloat(control::startY), controlFloat(control::startZ));
    glRotatef(static_cast<float>(heading), 0.0f, 1.0f, 0.0f);
    // Pitch the ball's own z axis, its flight axis, up or down toward the end point.
    if (flightVector.y > 0)
        glRotatef(static_cast<float>(-elevation), 1.0f, 0.0f, 0.0f);
    else if (flightVector.y < 0)
        glRotatef(static_cast<float>(elevation), 1.0f, 0.0f, 0.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, ballMatrix);
    drawBallTriangles();
    glPopMatrix();

    diffuse_color(0.3, 0.8, 0.8);
    glPushMatrix();
    glTranslatef(controlFloat(control::wallX), controlFloat(control::wallY), controlFloat(control::wallZ));
    glRotatef(controlFloat(control::wallRotate), 0.0f, 1.0f, 0.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, wallMatrix);
    box(controlValue(control::wallWidth), controlValue(control::wallLength), controlValue(control::wallHeight));
    glPopMatrix();
}

}  // namespace spring
