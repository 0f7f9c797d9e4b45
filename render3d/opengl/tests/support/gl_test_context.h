// The OpenGL tests' context: made for one test, deleted with it, and a way
// to run a function on its thread and wait.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/platform/platform.h"
#include "pixel/image_buffer.h"
#include "render3d/opengl/gl_context.h"

namespace ZerovaGL::gl_test {

struct ContextDeleter {
    void operator()(ZGLOpenGLContext* context) const { delete context; }
};
using ContextHolder = std::unique_ptr<ZGLOpenGLContext, ContextDeleter>;

// A context, or a failed test.
inline ContextHolder MakeContext() {
    ContextHolder context(ZGLOpenGLContext::Create());
    EXPECT_NE(context, nullptr) << "no OpenGL context on this machine";
    return context;
}

template <class Function>
class Call : public SSystem::SProcedure {
public:
    explicit Call(Function f) : f(f) {}
    NBXError Run() override {
        f();
        return 0;
    }

private:
    Function f;
};

// Runs `f` on the context's thread and waits for it.
template <class Function>
void RunOn(ZGLOpenGLContext* context, Function f) {
    Call<Function> call(f);
    ASSERT_EQ(context->PostProcedure(&call, ZGLOpenGLContext::kPostWait), 0);
}

// A counted image buffer record, released at the end of the scope (with it
// go its interfaces and their OpenGL resources).
struct ImageDeleter {
    void operator()(ZGLImageBuffer* image) const { (void)zglReleaseImageBuffer(image); }
};
using ImageHolder = std::unique_ptr<ZGLImageBuffer, ImageDeleter>;

// A 32-bit image (8-bit for grey) whose pixel bytes count up from `seed`.
inline ImageHolder MakeImage(u32 format, i32 width, i32 height, u32 creationFlags = 0,
                             u8 seed = 1) {
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = (format & formatTypeMask) == formatGray ? 8 : 32;
    info.width = width;
    info.height = height;
    ImageHolder image(zglCreateImageBuffer(&info, creationFlags));
    EXPECT_NE(image, nullptr);
    if (image && image->pixels) {
        u8 value = seed;
        for (i32 y = 0; y < image->height; ++y)
            for (i32 x = 0; x < image->width * image->pitchPixel; ++x)
                image->pixels[i64{y} * image->pitchLine + x] = value++;
    }
    return image;
}

// The debug output of one scope.
class DebugCapture {
public:
    DebugCapture() {
        text().clear();
        old = nbx::platform::SetDebugOutputHook([](const char* line) { text() += line; });
    }
    ~DebugCapture() { nbx::platform::SetDebugOutputHook(old); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string Take() {
        std::string taken;
        taken.swap(text());
        return taken;
    }

private:
    static std::string& text() {
        static std::string captured;
        return captured;
    }
    nbx::platform::DebugOutputHook old;
};

}  // namespace ZerovaGL::gl_test
