#include "host/gl/headless_gl.h"

#define GL_GLEXT_PROTOTYPES  // framebuffer objects, which Mesa's libGL exports
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/base/cores.h"
#include "host/base/resources.h"

namespace spring {

namespace {

// Call this straight after the failing EGL call: eglGetError() reports the thread's latest EGL
// call and resets the code. Since it never returns, the constructor uses each handle without a
// further test.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("headless OpenGL: ") + what + " failed (EGL error 0x" +
                             [] {
                                 char buf[16];
                                 std::snprintf(buf, sizeof buf, "%x", eglGetError());
                                 return std::string(buf);
                             }() + ")");
}

// What llvmpipe (Mesa 22.3) takes of the address space, measured under `ulimit -v` with one
// allocation arena (fitAllocatorToLimits): the display and a small context about 240 MB, a
// pixel of the surface 12 bytes (the host's own copy of it included), a multisample of a
// pixel 8 more, a rasteriser thread about 17 MB (its stack, its share of the JIT's code).
// Short of it Mesa crashes, aborts or hangs instead of failing, so the limit is asked before
// the display is built; its threads get room to spare.
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t contextBytes = 256 * mebibyte, pixelBytes = 12, sampleBytes = 8;
constexpr std::uint64_t threadBytes = 20 * mebibyte, threadsSpare = 32 * mebibyte;
// Mesa starts a thread of another queue beside each of its rasteriser's, and one for its
// shader cache; the host its writers and its encoders' feeders, and ffmpeg.
constexpr unsigned threadsPerRasteriser = 2, ownThreads = 8;

/// Mesa's rasteriser threads for a picture unless told otherwise: a core each, at most 32.
unsigned mesasThreads() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<unsigned>(std::clamp(cores, 1L, 32L));
}

}  // namespace

std::uint64_t HeadlessGL::bytesFor(int width, int height, int samples) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return contextBytes + pixels * (pixelBytes + sampleBytes * static_cast<std::uint64_t>(std::max(samples, 0)));
}

namespace {

/// The rasteriser threads that fit what the process may still have (an address-space limit,
/// a limit on processes), at most `wanted`; throws when not even the context fits.
unsigned fittedThreads(int width, int height, int samples, unsigned wanted, std::uint64_t reserved) {
    const std::uint64_t whole = host::addressSpaceRoom();
    const std::uint64_t room = whole == UINT64_MAX ? whole : whole - std::min(whole, reserved);
    const std::uint64_t need = HeadlessGL::bytesFor(width, height, samples);
    if (room < need)
        throw std::runtime_error("cannot build the OpenGL context of " + std::to_string(width) + "x" +
                                 std::to_string(height) + ": it takes about " + host::megabytes(need) +
                                 " of address space, and the address-space limit (ulimit -v) leaves " +
                                 host::megabytes(room));
    if (room != UINT64_MAX)
        wanted = static_cast<unsigned>(
            std::min<std::uint64_t>(wanted, room - need > threadsSpare ? (room - need - threadsSpare) / threadBytes : 0));
    const unsigned startable = host::threadRoom(threadsPerRasteriser * wanted + ownThreads);
    return std::min(wanted, startable > ownThreads ? (startable - ownThreads) / threadsPerRasteriser : 0);
}

}  // namespace

HeadlessGL::Rasteriser HeadlessGL::suitedTo(bool picture) {
    return picture && coresToSpare() ? Rasteriser::threads : Rasteriser::callingThread;
}

HeadlessGL::HeadlessGL(int width, int height, int samples, Rasteriser rasteriser, std::uint64_t reserved)
    : width_(width), height_(height) {
    // The rasteriser's threads as many as fit what the process may have, unless the user
    // chose; none for a surface that keeps no picture. Asked before Mesa is loaded at all.
    const bool chosen = std::getenv("LP_NUM_THREADS") != nullptr;
    const unsigned wanted = rasteriser == Rasteriser::callingThread || chosen ? 0 : mesasThreads();
    const unsigned threads = fittedThreads(width, height, samples, wanted, reserved);
    const bool set = !chosen && threads < mesasThreads();
    aside_ = chosen ? std::atoi(std::getenv("LP_NUM_THREADS")) > 0 : (set ? threads : mesasThreads()) > 0;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT(surfaceless)");
    // Set for our own display only: ffmpeg and anything else started later inherit nothing.
    if (set) setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    const EGLBoolean initialised = eglInitialize(display, nullptr, nullptr);
    if (set) unsetenv("LP_NUM_THREADS");
    if (!initialised) fail("eglInitialize");
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI(OpenGL)");

    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) fail("eglChooseConfig");
    config_ = config;
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surfaces_[0] = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (surfaces_[0] == EGL_NO_SURFACE) fail("eglCreatePbufferSurface");
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) fail("eglCreateContext");
    if (!eglMakeCurrent(display, surfaces_[0], surfaces_[0], context_)) fail("eglMakeCurrent");
    glViewport(0, 0, width, height);
    if (samples > 1) {
        try {
            multisample(samples);
        } catch (...) {
            release();
            throw;
        }
    }
}

void HeadlessGL::multisample(int samples) {
    // Mesa's software renderer keeps a multisampled pbuffer's samples but reads one of them
    // back; a multisampled framebuffer object resolved by a blit averages them.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // Tested before anything is generated, so that on this throw framebuffer_ is still 0 and
    // release() skips the GL deletions.
    if (samples > most)
        throw std::runtime_error("headless OpenGL offers at most " + std::to_string(most) + " samples a pixel, not " +
                                 std::to_string(samples));
    glGenRenderbuffers(2, renderbuffers_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width_, height_);
    glGenFramebuffers(1, &framebuffer_);
    // Left bound on return, so that drawing lands here rather than in the pbuffer; the viewport
    // still fits, both being width_ x height_.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("headless OpenGL cannot draw with " + std::to_string(samples) + " samples a pixel");
}

HeadlessGL::~HeadlessGL() { release(); }

void HeadlessGL::release() {
    EGLDisplay display = display_;
    for (void*& drawn : drawn_)
        if (drawn) glDeleteSync(static_cast<GLsync>(drawn));
    if (framebuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(2, renderbuffers_);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display, context_);
    for (void* surface : surfaces_)
        if (surface) eglDestroySurface(display, surface);
    // The display is left initialised: terminating it unloads the driver, whose own
    // allocations the leak checker then cannot place.
    (void)display;
}

std::string HeadlessGL::description() const {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
}

void HeadlessGL::resolveSamples() const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void HeadlessGL::readPixels(std::uint8_t* bgra) const {
    if (framebuffer_) {
        resolveSamples();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    if (framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);  // the next frame draws there again
}

void HeadlessGL::makeCurrent(int drawing, int reading) {
    if (drawing == drawing_ && reading == reading_) return;
    if (!surfaces_[1]) {
        const EGLint attributes[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
        surfaces_[1] = eglCreatePbufferSurface(display_, config_, attributes);
        if (surfaces_[1] == EGL_NO_SURFACE) {
            surfaces_[1] = nullptr;
            fail("eglCreatePbufferSurface");
        }
    }
    if (!eglMakeCurrent(display_, surfaces_[drawing], surfaces_[reading], context_)) fail("eglMakeCurrent");
    drawing_ = drawing;
    reading_ = reading;
}

void HeadlessGL::drawInto(int slot) {
    makeCurrent(slot, 1 - slot);  // the frame before is read meanwhile
}

void HeadlessGL::endFrame(int slot) {
    if (framebuffer_) {
        // Multisampled, the frame is resolved into its surface.
        resolveSamples();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    }
    drawn_[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();  // the rasteriser starts on it now
}

void HeadlessGL::readPixels(int slot, std::uint8_t* bgra, std::size_t rowBytes) {
    // This frame alone: the next one may still be being drawn, into the other surface.
    if (auto* drawn = static_cast<GLsync>(drawn_[slot])) {
        glClientWaitSync(drawn, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(drawn);
        drawn_[slot] = nullptr;
    }
    makeCurrent(drawing_, slot);
    if (framebuffer_) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(rowBytes / 4));
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void HeadlessGL::flush() const { glFlush(); }

void HeadlessGL::makeCurrent() const {
    if (eglGetCurrentContext() == context_) return;
    if (!eglMakeCurrent(display_, surfaces_[drawing_], surfaces_[reading_], context_)) fail("eglMakeCurrent");
}

}  // namespace spring
