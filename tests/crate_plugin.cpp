// A plug-in that is not the ball: its controls have other names ("crate x", "crate turn"),
// and it draws one triangle of three particles and a crate through the host's drawing
// library, turned about the vertical and moved along x. A host that exports the scenery
// must find the crate where it was drawn, in its colour, knowing nothing of these labels.

#include <GL/gl.h>

#include "interface/kestrom.h"
#include "interface/spring_plugin.h"

namespace {

SpringGetControlValue value = nullptr;
int32_t model = 0;
float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const double particles[3][3] = {{0, 1, 0}, {1, 1, 0}, {0, 2, 0}};

}  // namespace

extern "C" {

SPRING_EXPORT void patchControl(uintptr_t, SpringAddControl add, uintptr_t, uintptr_t, SpringGetControlValue get,
                                uintptr_t, uintptr_t, SpringCurrentTime, uintptr_t, uintptr_t) noexcept {
    value = get;
    if (add) {
        add(1, "crate x", -10, 10, 0.5f, 0);
        add(2, "crate turn", 0, 360, 1, 0);
    }
}
SPRING_EXPORT void assignID(int32_t id) noexcept { model = id; }
SPRING_EXPORT void getExportModelName(char* buffer) noexcept {
    const char name[] = "crate";
    for (unsigned k = 0; k < sizeof name; ++k) buffer[k] = name[k];
}
SPRING_EXPORT bool init(void) noexcept { return true; }
SPRING_EXPORT void redraw_driver(int32_t, int32_t) noexcept {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    diffuse_color(0.2, 0.4, 0.6);
    glBegin(GL_TRIANGLES);
    for (const auto& p : particles) glVertex3dv(p);
    glEnd();
    glPushMatrix();
    glTranslatef(value ? static_cast<float>(value(model, 1)) : 0.0f, 0.0f, 0.0f);
    glRotatef(value ? static_cast<float>(value(model, 2)) : 0.0f, 0.0f, 1.0f, 0.0f);
    diffuse_color(0.9, 0.1, 0.1);
    box(1, 2, 3);
    glPopMatrix();
}
SPRING_EXPORT int32_t getParticleState(double* out, int32_t capacity) noexcept {
    for (int32_t i = 0; i < 3 && 6 * (i + 1) <= capacity; ++i)
        for (int k = 0; k < 6; ++k) out[6 * i + k] = k < 3 ? particles[i][k] : 0.0;
    return 3;
}
SPRING_EXPORT void getBallMatrix(float* out) noexcept {
    for (int k = 0; k < 16; ++k) out[k] = matrix[k];
}
SPRING_EXPORT int32_t getBallMesh(int32_t* triangles, int32_t capacity) noexcept {
    if (capacity >= 3) triangles[0] = 0, triangles[1] = 1, triangles[2] = 2;
    return 1;
}

}  // extern "C"
