/* The host's drawing library, as the model plug-in imports it. */
#ifndef KESTROM_H
#define KESTROM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Draws the lit box from (0, 0, 0) to (width, length, height) along x, y and z of the
 * current modelview frame: six faces with outward normals, those facing away from the
 * viewer culled when every extent is positive. Leaves the GL state as it found it. Needs a
 * current GL context. */
__attribute__((visibility("default"))) void box(double width, double length, double height);
/* Sets the diffuse material colour (front and back) of what is drawn next. */
__attribute__((visibility("default"))) void diffuse_color(double red, double green, double blue);

#ifdef __cplusplus
}
#endif

#endif
