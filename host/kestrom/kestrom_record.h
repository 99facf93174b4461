/* What the drawing library drew, for the host that loads it. While recording is on, box and
 * diffuse_color note each call made on the calling thread, so that the host can export the
 * scenery a plug-in drew without knowing what its controls mean. Recording is off until a
 * host turns it on; nothing is noted, and nothing costs, while it is off. */
#ifndef KESTROM_RECORD_H
#define KESTROM_RECORD_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KestromBox {
    double modelview[16]; /* OpenGL's modelview matrix when box was called, column-major */
    double width, length, height;
    float colour[3];      /* the diffuse colour in force: the last diffuse_color, else OpenGL's */
} KestromBox;

/* On: forgets what was noted and notes from now on; off: stops, keeping what was noted. */
__attribute__((visibility("default"))) void kestrom_record(int on);
/* The boxes noted, in call order: writes min(count, capacity) and returns the count. */
__attribute__((visibility("default"))) int kestrom_recorded_boxes(KestromBox* out, int capacity);
/* The colours diffuse_color was given, in call order, as red, green, blue floats: writes
 * min(count, capacity) of them and returns the count. */
__attribute__((visibility("default"))) int kestrom_recorded_colours(float (*out)[3], int capacity);

/* What box writes, whatever colour and depth masks the caller has set: 0 (the start) as the
 * masks say; 1 colour and depth; 2 depth alone. A host that hides what a plug-in draws itself
 * (glColorMask and glDepthMask off around its redraw) keeps its boxes with 1, or keeps them
 * as holdouts that hide what lies behind them, unseen themselves, with 2. */
__attribute__((visibility("default"))) void kestrom_box_writes(int writes);

#ifdef __cplusplus
}
#endif

#endif
