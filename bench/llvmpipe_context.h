// Mesa's llvmpipe as a benchmark peer: an EGL surfaceless OpenGL context
// with a frame buffer of a colour (RGBA8) and a depth (24-bit) render
// buffer, made current on the calling thread, with LP_NUM_THREADS set to
// the given thread count.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bench_check.h"

// Holds the display and context for as long as the peer draws. The constructor leaves its frame
// buffer bound and its viewport set, so GL calls can follow at once on the same thread, but only
// while the object lives.
class LlvmpipeContext {
public:
    LlvmpipeContext(int width, int height, unsigned threads) {
        // Mesa reads both variables while it sets up the driver, so they must be in place before
        // eglInitialize. The final 1 replaces values already in the environment.
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        // This is an extension function, so its address is requested at run time and may be null.
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        BenchRequire(getDisplay != nullptr, "eglGetPlatformDisplayEXT");
        display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        BenchRequire(display_ != EGL_NO_DISPLAY && eglInitialize(display_, nullptr, nullptr),
                     "EGL display");
        // EGL starts out bound to OpenGL ES. Without this call eglCreateContext would not give the
        // desktop context that the fixed-function calls below need.
        BenchRequire(eglBindAPI(EGL_OPENGL_API), "OpenGL API");
        // A surface type of 0 asks for no kind of surface; the default demands window support,
        // which a surfaceless display need not offer.
        const EGLint attributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        // eglChooseConfig can succeed with no match at all, so the count is tested as well.
        BenchRequire(eglChooseConfig(display_, attributes, &config, 1, &count) && count == 1,
                     "EGL config");
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
        BenchRequire(context_ != EGL_NO_CONTEXT, "EGL context");
        // With no surface there is no default frame buffer to draw into, which is why one is built
        // from render buffers below.
        BenchRequire(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_),
                     "make current");
        auto genFramebuffers =
            reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
        auto bindFramebuffer =
            reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
        auto genRenderbuffers =
            reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
        auto bindRenderbuffer =
            reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
        auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(
            eglGetProcAddress("glRenderbufferStorage"));
        auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(
            eglGetProcAddress("glFramebufferRenderbuffer"));
        BenchRequire(genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer &&
                         storage && attach,
                     "framebuffer objects");
        // The names are not kept: the objects stay bound and go away with the context.
        GLuint framebuffer = 0, renderbuffers[2] = {};
        genFramebuffers(1, &framebuffer);
        bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        genRenderbuffers(2, renderbuffers);
        bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        // A context first made current without a surface has an empty viewport, so the size must
        // be set here.
        glViewport(0, 0, width, height);
    }
    ~LlvmpipeContext() {
        // Released first, because a context that is still current is not destroyed until it stops
        // being so.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
    // A copy would destroy the same context and display a second time.
    LlvmpipeContext(const LlvmpipeContext&) = delete;
    LlvmpipeContext& operator=(const LlvmpipeContext&) = delete;

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// The fixed-function state of the software-renderer comparisons: one square
// BGRA texture (nearest texels, coordinates in texels, the given
// environment mode), a perspective projection matching the engine's screen
// of width x height at the given distance (the engine looks along +z),
// depth-tested with "less or equal", and the clear colour 0x202020.
inline void UseTexturedPerspective(int width, int height, float distance,
                                   const std::uint32_t* texels, int textureSize, GLint envMode) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL copies the texels during this call, so the caller may free them afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureSize, textureSize, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texels);
    // The default minifying filter expects mipmaps. With only level 0 loaded, the texture would be
    // incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Turns texel coordinates into GL's 0 to 1 range: in a 64-texel texture, 32 becomes 0.5.
    glScalef(1.0f / textureSize, 1.0f / textureSize, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float n = 10, f = 4000;
    const float halfW = static_cast<float>(width / 2), halfH = static_cast<float>(height / 2);
    // At z = distance one unit covers one pixel. For a width of 640 and a distance of 500, the
    // near half-width is 320 * 10 / 500 = 6.4, which grows back to 320 at depth 500. Bottom is
    // passed as positive and top as negative, so y grows down the screen.
    glFrustum(-halfW * n / distance, halfW * n / distance, halfH * n / distance,
              -halfH * n / distance, n, f);
    // GL looks along -z. This flips z ahead of the frustum, so points with z from 10 to 4000 are
    // the ones in view.
    glScalef(1, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1);
}
