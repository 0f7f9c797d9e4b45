// The native side of an OpenGL context (EGL without a surface on Linux, WGL
// on a hidden window on Windows). Made, used and released on one thread:
// the context's own.
#pragma once

#include <memory>
#include <string>

namespace ZerovaGL {

class ZGLPlatformContext {
public:
    virtual ~ZGLPlatformContext() = default;

    // Makes a context current on the calling thread: a double-buffered
    // RGBA8 / depth 24 / stencil 8 format where the system has formats.
    // Null with the reason in `error` when none can be made.
    static std::unique_ptr<ZGLPlatformContext> Make(std::string& error);

    // Answers the messages of the context's window, if it has one; called
    // on the context's thread between procedures.
    virtual void PumpMessages() {}

    // A function of the context current on the calling thread, or null.
    static void* GetProcAddress(const char* name);
};

}  // namespace ZerovaGL
