// OpenGL on EGL without a surface: no display server is needed, and
// drawing goes to frame-buffer objects.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "render3d/opengl/gl_platform_context.h"

namespace ZerovaGL {

namespace {

// Owns a context that is current on the thread that made it. It must be destroyed on that same
// thread, since unbinding and eglReleaseThread act on the calling thread only.
class EglContext : public ZGLPlatformContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : display(display), context(context) {}
    ~EglContext() override {
        // Unbound first: EGL puts off destroying a context for as long as it is current on a
        // thread.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglReleaseThread();
    }

private:
    EGLDisplay display;
    EGLContext context;
};

}  // namespace

std::unique_ptr<ZGLPlatformContext> ZGLPlatformContext::Make(std::string& error) {
    // Asked without a display, EGL names its client extensions; null means that it has none, and
    // so no platform displays.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!clientExtensions || !getPlatformDisplay) {
        error = "EGL offers no platform displays";
        return nullptr;
    }
    const EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = "no surfaceless EGL display";
        return nullptr;
    }
    // The bound API is a per-thread setting that starts as OpenGL ES, so this must come before the
    // configuration's context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL has no desktop OpenGL";
        return nullptr;
    }
    // Pairs of attribute and value, closed by EGL_NONE. The colour, depth and stencil sizes are
    // minimums, so a configuration with more bits may be chosen.
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_ALPHA_SIZE,
                             8,
                             EGL_DEPTH_SIZE,
                             24,
                             EGL_STENCIL_SIZE,
                             8,
                             EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
        config = nullptr;  // EGL_KHR_no_config_context: frame buffers bring their formats
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        error = "no EGL OpenGL context";
        return nullptr;
    }
    // Binding without surfaces needs the driver's support, so it can fail although the context was
    // made. No EglContext owns the context yet, hence the explicit destruction.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        error = "the EGL context cannot be made current without a surface";
        return nullptr;
    }
    return std::make_unique<EglContext>(display, context);
}

void* ZGLPlatformContext::GetProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

}  // namespace ZerovaGL
