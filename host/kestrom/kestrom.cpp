#include "host/kestrom/kestrom.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

/// Whether the context drops every primitive before rasterising it (GL_RASTERIZER_DISCARD,
/// OpenGL 3.0 on), as the host does for frames that nobody sees: then nothing is submitted.
bool rasteriserDiscards() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && version[0] >= '3' && version[0] <= '9' && version[1] == '.' &&
           glIsEnabled(GL_RASTERIZER_DISCARD);
}

}  // namespace

extern "C" void box(double width, double length, double height) {
    if (rasteriserDiscards()) return;
    const double x = width, y = length, z = height;
    // A closed box seen from outside never shows a face turned away from the viewer, so
    // those are culled rather than drawn and hidden (the wall can fill half the picture).
    // A negative extent mirrors the box and its winding: then every face is drawn.
    const bool closed = x > 0 && y > 0 && z > 0;
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT);
    if (closed) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
    }
    glBegin(GL_QUADS);
    // Each face is wound counter-clockwise seen from outside, its normal pointing out.
    glNormal3d(-1, 0, 0);
    glVertex3d(0, 0, 0); glVertex3d(0, 0, z); glVertex3d(0, y, z); glVertex3d(0, y, 0);
    glNormal3d(1, 0, 0);
    glVertex3d(x, 0, 0); glVertex3d(x, y, 0); glVertex3d(x, y, z); glVertex3d(x, 0, z);
    glNormal3d(0, -1, 0);
    glVertex3d(0, 0, 0); glVertex3d(x, 0, 0); glVertex3d(x, 0, z); glVertex3d(0, 0, z);
    glNormal3d(0, 1, 0);
    glVertex3d(0, y, 0); glVertex3d(0, y, z); glVertex3d(x, y, z); glVertex3d(x, y, 0);
    glNormal3d(0, 0, -1);
    glVertex3d(0, 0, 0); glVertex3d(0, y, 0); glVertex3d(x, y, 0); glVertex3d(x, 0, 0);
    glNormal3d(0, 0, 1);
    glVertex3d(0, 0, z); glVertex3d(x, 0, z); glVertex3d(x, y, z); glVertex3d(0, y, z);
    glEnd();
    glPopAttrib();
}

extern "C" void diffuse_color(double red, double green, double blue) {
    const GLfloat colour[4] = {static_cast<GLfloat>(red), static_cast<GLfloat>(green),
                               static_cast<GLfloat>(blue), 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
}
