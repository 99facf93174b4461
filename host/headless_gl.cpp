/*
 * Draws off screen into an EGL pbuffer: the constructor goes from display to config to surface to
 * context and leaves the context current, and readPixels() copies the surface to memory. No
 * framebuffer object comes in between, so the pbuffer that is drawn into is the one that is read.
 * description(), readPixels() and flush() name no context and act on the one current in the
 * calling thread.
 */
#include "host/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "host/cores.h"

namespace spring {

namespace {

// eglGetError() hands out the code of the thread's latest EGL call and clears it, so no other EGL
// call may come between the failure and this.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("headless OpenGL: ") + what + " failed (EGL error 0x" +
                             [] {
                                 char buf[16];
                                 std::snprintf(buf, sizeof buf, "%x", eglGetError());
                                 return std::string(buf);
                             }() + ")");
}

}  // namespace

HeadlessGL::Rasteriser HeadlessGL::suitedTo(bool picture) {
    // Four cores still give callingThread, five give threads; without a picture the cores are not
    // even counted.
    return picture && availableCores() > 4 ? Rasteriser::threads : Rasteriser::callingThread;
}

HeadlessGL::HeadlessGL(int width, int height, Rasteriser rasteriser) : width_(width), height_(height) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT(surfaceless)");
    // Set for our own display only: ffmpeg and anything else started later inherit nothing.
    const bool ownThreads = rasteriser == Rasteriser::callingThread && !std::getenv("LP_NUM_THREADS");
    // The value must be in place when eglInitialize runs, and is taken away whether or not that
    // succeeds.
    if (ownThreads) setenv("LP_NUM_THREADS", "0", 1);
    const EGLBoolean initialised = eglInitialize(display, nullptr, nullptr);
    if (ownThreads) unsetenv("LP_NUM_THREADS");
    if (!initialised) fail("eglInitialize");
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI(OpenGL)");

    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // With no matching config the call succeeds and count is 0; the message then shows 0x3000,
    // EGL_SUCCESS.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) fail("eglChooseConfig");
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (surface_ == EGL_NO_SURFACE) fail("eglCreatePbufferSurface");
    const EGLint contextAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) fail("eglCreateContext");
    if (!eglMakeCurrent(display, surface_, surface_, context_)) fail("eglMakeCurrent");
    glViewport(0, 0, width, height);
}

HeadlessGL::~HeadlessGL() {
    EGLDisplay display = display_;
    // Detached first, as EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display, context_);
    if (surface_) eglDestroySurface(display, surface_);
    // The display is left initialised: terminating it unloads the driver, whose own
    // allocations the leak checker then cannot place.
    (void)display;
}

std::string HeadlessGL::description() const {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null without a current context, and a std::string cannot be built from
    // null.
    return std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
}

void HeadlessGL::readPixels(std::uint8_t* bgra) const {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Pixel (x, y) lands at byte 4 * (y * width_ + x), y counted from the bottom: at width 100,
    // pixel (3, 2) starts at byte 812.
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
}

void HeadlessGL::flush() const { glFlush(); }

}  // namespace spring
