#include "interface/kestrom.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <vector>

#include "interface/rasteriser_discard.h"
#include "kestrom_record.h"

namespace {

// Per thread, as each thread that draws has a GL context of its own.
struct Record {
    bool on = false;
    bool coloured = false;  ///< diffuse_color was called since recording began
    std::array<float, 3> colour{};
    std::vector<KestromBox> boxes;
    std::vector<std::array<float, 3>> colours;
};
thread_local Record record;
thread_local int boxWrites = 0;

}  // namespace

extern "C" void kestrom_record(int on) {
    if (on) {
        record.boxes.clear();
        record.colours.clear();
        record.coloured = false;
    }
    record.on = on != 0;
}

extern "C" int kestrom_recorded_boxes(KestromBox* out, int capacity) {
    const int count = static_cast<int>(record.boxes.size());
    if (out) std::copy_n(record.boxes.begin(), std::clamp(capacity, 0, count), out);
    return count;
}

extern "C" int kestrom_recorded_colours(float (*out)[3], int capacity) {
    const int count = static_cast<int>(record.colours.size());
    for (int k = 0; out && k < std::min(capacity, count); ++k)
        std::copy(record.colours[k].begin(), record.colours[k].end(), out[k]);
    return count;
}

extern "C" void kestrom_box_writes(int writes) { boxWrites = writes; }

extern "C" void box(double width, double length, double height) {
    if (record.on) {
        KestromBox noted{};
        glGetDoublev(GL_MODELVIEW_MATRIX, noted.modelview);
        noted.width = width;
        noted.length = length;
        noted.height = height;
        if (record.coloured) {
            std::copy(record.colour.begin(), record.colour.end(), noted.colour);
        } else {
            GLfloat material[4];
            glGetMaterialfv(GL_FRONT, GL_DIFFUSE, material);
            std::copy(material, material + 3, noted.colour);
        }
        record.boxes.push_back(noted);
    }
    // Recorded, the box is known; a frame nobody sees needs no more of it.
    if (spring::rasteriserDiscards()) return;
    const double x = width, y = length, z = height;
    // A closed box seen from outside never shows a face turned away from the viewer, so
    // those are culled rather than drawn and hidden (the wall can fill half the picture).
    // A negative extent mirrors the box and its winding: then every face is drawn.
    const bool closed = x > 0 && y > 0 && z > 0;
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | (boxWrites ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : 0));
    if (boxWrites) {
        const GLboolean colour = boxWrites == 1 ? GL_TRUE : GL_FALSE;
        glColorMask(colour, colour, colour, colour);
        glDepthMask(GL_TRUE);
    }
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
    if (record.on) {
        record.colour = {colour[0], colour[1], colour[2]};
        record.coloured = true;
        record.colours.push_back(record.colour);
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
}
