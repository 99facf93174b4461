#include "host/gl/stage.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace spring::host {

namespace {

// A solid floor, which hides the part of the wall below it, and grid lines on it up to the
// wall's default face at x = 3.
constexpr double floorY = groundY - 0.01;  // just under the lines, so that they always show
constexpr double wallFaceX = 3.0;
constexpr int gridMinX = -14, gridMaxX = 3, gridMinZ = -34, gridMaxZ = -6;
constexpr GLfloat lineColour[3] = {0.32f, 0.34f, 0.38f};

void floorPart(double fromX, double toX) {
    glColor3fv(floorColour);
    glBegin(GL_QUADS);
    glVertex3d(fromX, floorY, -floorReach);
    glVertex3d(fromX, floorY, floorReach);
    glVertex3d(toX, floorY, floorReach);
    glVertex3d(toX, floorY, -floorReach);
    glEnd();
}

}  // namespace

// What glClearColor(0.11, 0.12, 0.14, 1) leaves in an 8-bit picture.
const unsigned char Stage::backgroundBgra[4] = {36, 31, 28, 255};

Stage::Stage(bool transparent) : transparent_(transparent) {
    nearSide_ = glGenLists(2);
    farSide_ = nearSide_ + 1;
    glNewList(nearSide_, GL_COMPILE);
    floorPart(-floorReach, wallFaceX);
    glColor3fv(lineColour);
    glBegin(GL_LINES);
    for (int x = gridMinX; x <= gridMaxX; ++x) {
        glVertex3d(x, groundY, gridMinZ);
        glVertex3d(x, groundY, gridMaxZ);
    }
    for (int z = gridMinZ; z <= gridMaxZ; ++z) {
        glVertex3d(gridMinX, groundY, z);
        glVertex3d(gridMaxX, groundY, z);
    }
    glEnd();
    glEndList();
    glNewList(farSide_, GL_COMPILE);
    floorPart(wallFaceX, floorReach);
    glEndList();
}

Stage::~Stage() { glDeleteLists(nearSide_, 2); }

void Stage::loadCamera(const LookAtCamera& camera, int width, int height) const {
    glMatrixMode(GL_PROJECTION);
    const double aspect = static_cast<double>(width) / height;
    // Bit for bit: a zero's sign could reach the matrix.
    const auto bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const bool same = projectionKnown_ && bits(aspect_, aspect) && bits(projected_.eye, camera.eye) &&
                      bits(projected_.target, camera.target) && bits(projected_.fieldOfView, camera.fieldOfView) &&
                      bits(projected_.nearPlane, camera.nearPlane) && bits(projected_.farPlane, camera.farPlane);
    if (!same) {
        projection_ = camera.projection(aspect);
        projected_ = camera;
        aspect_ = aspect;
        projectionKnown_ = true;
    }
    glLoadMatrixd(projection_.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Stage::beginUnseen(const LookAtCamera& camera, int width, int height, int surfaceWidth,
                        int surfaceHeight) const {
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    loadCamera(camera, width, height);
    // Nothing is rasterised: the matrices, and the placements the plug-in captures from
    // them, are the same to the bit.
    glEnable(GL_RASTERIZER_DISCARD);
}

void Stage::begin(const LookAtCamera& camera, int width, int height) const {
    glDisable(GL_RASTERIZER_DISCARD);
    glViewport(originX_, originY_, width, height);
    if (transparent_)
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    else
        glClearColor(0.11f, 0.12f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    loadCamera(camera, width, height);

    // The ball's faces are wound with their normals inward: two-sided lighting lights the
    // side the camera sees.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // The plug-in's own light stands low and to one side; the host adds a headlight from
    // the camera (light 2, which the plug-in leaves alone) and a little ambient light, so
    // that what faces the viewer is readable.
    const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const std::array<double, 3>& eye = camera.eye;
    const GLfloat toEye[4] = {static_cast<GLfloat>(eye[0] - camera.target[0]),
                              static_cast<GLfloat>(eye[1] - camera.target[1]),
                              static_cast<GLfloat>(eye[2] - camera.target[2]), 0.0f};
    const GLfloat headlight[4] = {0.6f, 0.6f, 0.6f, 1.0f}, none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT2, GL_POSITION, toEye);  // directional, in the world frame
    glLightfv(GL_LIGHT2, GL_DIFFUSE, headlight);
    glLightfv(GL_LIGHT2, GL_AMBIENT, none);
    glLightfv(GL_LIGHT2, GL_SPECULAR, none);
    glEnable(GL_LIGHT2);
    glDisable(GL_LIGHTING);  // the plug-in left it on in the last frame; the floor is unlit
    glCallList(nearSide_);
}

void Stage::finish() const {
    // The floor beyond the wall's face comes last: where the wall stands (as it does by
    // default) the depth test drops it before any shading, instead of shading a floor
    // that the wall then covers.
    glDisable(GL_LIGHTING);
    glCallList(farSide_);
}

}  // namespace spring::host
