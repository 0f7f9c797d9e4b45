// The OpenGL tests' context: made for one test, deleted with it, and a way
// to run a function on its thread and wait.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace ZerovaGL::gl_test
