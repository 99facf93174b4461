/* The interface between a host application and the "spring" model plug-in.
 *
 * The host loads the plug-in with dlopen, finds the exports below by name and calls them
 * on its one drawing thread in this order: patchControl, assignID, init once, then
 * redraw_driver once per displayed frame. getExportModelName may come at any time.
 *
 * The service table was ten 32-bit values on the 32-bit platform the interface comes from.
 * On a 64-bit platform each of the ten is pointer-sized, in the same order and positions:
 * a function pointer where the plug-in calls a service, std::uintptr_t where the value is
 * opaque. Nothing else of the calling convention differs. */
#ifndef SPRING_PLUGIN_H
#define SPRING_PLUGIN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Position 2: adds a slider to the host's user interface. Called by init, once per control,
 * in index order. The label points at constant text that lives as long as the plug-in.
 * The result, if the host has one, is not read. */
typedef void (*SpringAddControl)(int32_t index, const char* label, float min, float max,
                                 float step, float defaultValue);
/* Position 5: a control's current value, for the given model id. Called at the moment the
 * plug-in needs the value, during init and redraw_driver. */
typedef double (*SpringGetControlValue)(int32_t modelId, int32_t index);
/* Position 8: the host's current animation time. Called during redraw_driver. */
typedef double (*SpringCurrentTime)(void);

#define SPRING_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
#define SPRING_NOEXCEPT noexcept
#else
#define SPRING_NOEXCEPT
#endif

/* Stores the ten service values, replacing any earlier ones. A null service is never
 * called: a control then reads as its registered default, the time as 0.0. The opaque
 * positions 1, 3, 4, 6, 7, 9 and 10 are kept and never read. */
SPRING_EXPORT void patchControl(uintptr_t service1, SpringAddControl addControl,
                                uintptr_t service3, uintptr_t service4,
                                SpringGetControlValue getControlValue, uintptr_t service6,
                                uintptr_t service7, SpringCurrentTime currentTime,
                                uintptr_t service9, uintptr_t service10) SPRING_NOEXCEPT;
/* Sets the model id passed with every getControlValue call. */
SPRING_EXPORT void assignID(int32_t id) SPRING_NOEXCEPT;
/* Writes "spring" and its NUL, 7 bytes, into buffer (at least 7 bytes; null is ignored). */
SPRING_EXPORT void getExportModelName(char* buffer) SPRING_NOEXCEPT;
/* Registers the nineteen controls and builds the ball; a second call builds a new ball.
 * Returns true, or false if the ball could not be built (the earlier one then stays). */
SPRING_EXPORT bool init(void) SPRING_NOEXCEPT;
/* Sets the model id to id, then advances the ball by the host's time and draws it and the
 * wall into the current OpenGL context. Before init it draws and advances nothing.
 * While the context discards every primitive before rasterising (GL_RASTERIZER_DISCARD,
 * OpenGL 3.0 on), as for frames that nobody sees, it submits none: it sets its state and
 * captures its placements all the same. The second value is not read. */
SPRING_EXPORT void redraw_driver(int32_t id, int32_t unused) SPRING_NOEXCEPT;

/* Optional, for hosts that cache simulations; a host must not rely on their presence.
 *
 * getParticleState writes min(count, capacity / 6) particles as 6 doubles each (position
 * x, y, z, then velocity x, y, z, in the ball's own frame, particle 0 first) and returns the
 * particle count (0 before init). out may be null when capacity is 0. */
SPRING_EXPORT int32_t getParticleState(double* out, int32_t capacity) SPRING_NOEXCEPT;
/* Copies the 16 floats of the ball's placement captured by the last draw (OpenGL's
 * column-major modelview matrix; all zeros before the first draw) into out. */
SPRING_EXPORT void getBallMatrix(float* out) SPRING_NOEXCEPT;

/* saveState returns the size in bytes of the ball's whole state (0 before init) and writes
 * it to out when capacity is at least that size; otherwise it writes nothing. out may be
 * null when capacity is 0. The state is everything a later frame depends on: restored by
 * loadState, the frames after it come out bit for bit as they would have without the save.
 *
 * loadState restores a state that saveState wrote, also into a plug-in that has not run init
 * (the state holds the whole ball; the controls are registered only by init). It returns 1
 * when it restored the state and 0 when it refused it; a refused state changes nothing at
 * all. data must hold exactly size bytes as saveState wrote them: a state of another format
 * version, truncated or with any byte altered is refused. The host's services and the model
 * id are not part of the state.
 *
 * The state, format version 1. Integers are unsigned 32-bit unless marked int32, f64 and f32
 * are IEEE binary64 and binary32; all little-endian, no padding. A Vec3 is three f64 x, y, z.
 * A = the number of angle forces (0 or 50). Offsets in bytes:
 *
 *      0   8  magic: the ASCII bytes "SPRSTATE"
 *      8   4  format version: 1
 *     12   4  size of the whole state, checksum included: 2744 + 8 A
 *     16   4  particle count: 20
 *     20   4  forces of the scene: 67 (springs 0 to 65, gravity 66)
 *     24   4  A: angle forces of shape keeping's most recent build, one per triangle, 0 before any
 *     28   4  flags: 1 shape keeping on (the A forces registered behind the scene's), 2 landed,
 *             4 wallContact, 8 backingOff; every other bit 0
 *     32   4  int32 backStepCount
 *     36   8  f64 time, the system's clock (the host time of the last frame)
 *     44   8  f64 stepSize
 *     52  24  Vec3 flightVector
 *     76   8  f64 heading, degrees
 *     84   8  f64 elevation, degrees
 *     92   8  f64 launchSpeed
 *    100   8  f64 firstContactTime
 *    108   8  f64 backFrameCount
 *    116  96  Vec3 pinnedPositions[4]
 *    212 480  Vec3 restPositions[20]
 *    692 480  Vec3 backSteps[20]
 *   1172  64  f32 ballMatrix[16], as getBallMatrix hands it out
 *   1236  64  f32 wallMatrix[16], the wall's placement in the same form
 *   1300 1440 per particle 0 to 19: Vec3 position, Vec3 velocity, Vec3 force (the accumulators
 *             as the last step left them), in the ball's own frame
 *   2740 8 A  f64 damping of angle force k, triangle k, k = 0 to A - 1
 *   2740+8 A 4  CRC-32 (the one of zlib and PNG) of every byte before it */
SPRING_EXPORT int32_t saveState(void* out, int32_t capacity) SPRING_NOEXCEPT;
SPRING_EXPORT int32_t loadState(const void* data, int32_t size) SPRING_NOEXCEPT;

/* getBallMesh returns the number of triangles of the surface the plug-in draws, 20, and
 * writes min(20, capacity / 3) of them, three particle indices each (of getParticleState's
 * particles; the surface uses 0 to 11), wound counter-clockwise seen from outside the ball:
 * (b - a) x (c - a) points away from the centre. The faces the plug-in draws are wound the
 * other way, clockwise seen from outside, and lit with normals toward the centre. The
 * surface never changes, so the same triangles come before init too. triangles may be null
 * when capacity is 0. */
SPRING_EXPORT int32_t getBallMesh(int32_t* triangles, int32_t capacity) SPRING_NOEXCEPT;

/* Optional, for hosts that direct the ball (goals, pins, colliders, a volume that holds).
 *
 * One Euler step as the plug-in hands it to the host's step hook. The arrays hold `count`
 * particles, particle 0 first, in the ball's own frame (getParticleState's); a state is 6
 * doubles a particle: position x, y, z, then velocity x, y, z. Everything points into the
 * plug-in's own scratch, valid only during the call. */
typedef struct SpringStep {
    int32_t count;           /* particles: 20 */
    double time;             /* the system's clock as the step began; it ends at time + stepSize */
    double stepSize;         /* the step's length, above 0 */
    const float* ballMatrix; /* 16 floats, the placement the last draw captured, as getBallMatrix
                              * gives it; all zeros before the first draw */
    const double* mass;      /* count masses */
    const double* before;    /* count states as the step began, after the behaviour's update */
    double* after;           /* count states as the step left them; what the hook leaves here
                              * is the particles' new state */
    const int32_t* body;     /* count numbers: particle i's body, the lowest particle that the
                              * plug-in's steps move with one velocity together with i (a firm
                              * ball's surface and centre), or i itself. A velocity the hook
                              * gives one particle of a body the next step gives all of them. */
} SpringStep;
/* Called with the context given to setStepHook and the step; it must not throw. */
typedef void (*SpringStepHook)(void* context, SpringStep* step);
/* Installs hook: from then on, inside redraw_driver and on its thread, the plug-in calls
 * hook(context, step) after every Euler step, before anything else reads the state, and takes
 * the step's `after` back as it finds it. Null removes the hook: every step is then what it
 * is without one, bit for bit, at the cost of one test a frame. The hook, like the service
 * table, is the host's: it is not part of the saved state, and init and loadState keep it.
 * The behaviour's direct writes (its holds, the wall test, the landing, the back-off) come
 * before each step as ever, so they see what the hook left after the step before. */
SPRING_EXPORT void setStepHook(SpringStepHook hook, void* context) SPRING_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
