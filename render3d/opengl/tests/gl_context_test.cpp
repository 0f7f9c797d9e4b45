/*
 * Drives GL contexts from the test's thread and checks what happens on the threads those contexts
 * run on. Work gets there as posted procedures: a Probe notes in its Seen record where it ran and
 * that it was disposed, and RunOn carries a lambda over, whose results the test reads once it
 * returns. The cases follow a context from its start through posts from several threads to Stop
 * and deletion, then turn to error printing, version and extension parsing, and shader programs.
 * GL calls stay inside RunOn, since GL acts on the context current on the calling thread.
 */
#include "render3d/opengl/gl_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

using gl_test::ContextHolder;
using gl_test::MakeContext;
using gl_test::RunOn;

// Records where it ran; deletes itself at its end like a destroyer.
class Probe : public SSystem::SProcedure {
public:
    // Outlives its probe, which deletes itself, so the test can still read it. The thread and the
    // context are plain fields: Run writes them before it raises the atomic runs, so a reader that
    // has seen runs at 1 sees them too.
    struct Seen {
        std::atomic<int> runs{0};
        std::atomic<int> disposed{0};
        std::thread::id thread;
        ZGLOpenGLContext* current = nullptr;
    };
    explicit Probe(Seen& seen) : seen(seen) {}
    NBXError Run() override {
        seen.thread = std::this_thread::get_id();
        seen.current = zglGetCurrentOpenGLContext();
        ++seen.runs;
        return 0;
    }
    // Counts in the Seen record, which is not part of the probe, and touches no member after the
    // delete. A probe that gets here must have come from new.
    void OnEnd() override {
        ++seen.disposed;
        delete this;
    }

private:
    Seen& seen;
};

// The hook function is handed the text alone, so the text gathers in a namespace variable, which
// the test clears before it installs the hook.
std::string debugText;
void CatchDebugText(const char* text) {
    debugText += text;
}

TEST(GLContext, StartsFillsTheTableAndRunsOnItsThread) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_NE(zglEntryPoints.glGenBuffers, nullptr);
    EXPECT_NE(zglEntryPoints.glTexSubImage3D, nullptr);
    EXPECT_NE(zglEntryPoints.glLinkProgram, nullptr);
    EXPECT_EQ(zglEntryPoints.hasShaderPrograms, 1);
    EXPECT_EQ(zglEntryPoints.hasFramebufferObjects, 1);
    EXPECT_GT(context->textureUnits, 1);
    EXPECT_FALSE(context->IsCurrent());
    EXPECT_EQ(zglGetCurrentOpenGLContext(), nullptr);

    Probe::Seen seen;
    // With kPostWait the call returns after the probe has run and been disposed, so the checks
    // below need no wait of their own.
    ASSERT_EQ(context->PostProcedure(new Probe(seen), ZGLOpenGLContext::kPostWait), 0);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.disposed, 1);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.current, context.get());

    // On its thread a post runs inline, before the outer procedure goes on.
    std::vector<int> order;
    RunOn(context.get(), [&] {
        Probe::Seen inner;
        order.push_back(1);
        EXPECT_EQ(zglPostOpenGLProcedure(new Probe(inner)), 0);
        // A post that was merely queued would leave runs at 0 here, and the order would read {1,
        // -1}.
        order.push_back(inner.runs.load() == 1 ? 2 : -1);
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(GLContext, DestroyersFromOtherThreadsRunOnTheContextThread) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    std::thread::id glThread;
    RunOn(context.get(), [&] { glThread = std::this_thread::get_id(); });

    constexpr int kPosters = 4, kEach = 25;
    std::vector<std::unique_ptr<Probe::Seen>> seen;
    // One record for each probe, all made before the first thread starts, so the vector does not
    // grow under the posters and no two probes share a record: poster 2 with i = 3 uses 2 * 25 + 3
    // = 53.
    for (int i = 0; i < kPosters * kEach; ++i)
        seen.push_back(std::make_unique<Probe::Seen>());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(zglPostOpenGLProcedure(new Probe(*seen[p * kEach + i])), 0);
        });
    }
    // Joined before the empty run below, or a late post could still be queued behind it and its
    // record read too early.
    for (std::thread& poster : posters)
        poster.join();
    // Posts run in order: once this one has run, all earlier ones have.
    RunOn(context.get(), [] {});
    for (const auto& s : seen) {
        EXPECT_EQ(s->runs, 1);
        EXPECT_EQ(s->disposed, 1);
        EXPECT_EQ(s->thread, glThread);
    }
}

TEST(GLContext, WithoutAContextNothingRunsAndDestroyersAreDisposed) {
    Probe::Seen none;
    // Must come before MakeContext. With no context to take it, the post returns 1 and disposes of
    // the probe without a run, so the caller has nothing left to delete.
    EXPECT_EQ(zglPostOpenGLProcedure(new Probe(none)), 1);
    EXPECT_EQ(none.runs, 0);
    EXPECT_EQ(none.disposed, 1);

    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    context->Stop();
    Probe::Seen late;
    // On the stack, unlike the other probes: a refused PostProcedure must leave the procedure to
    // its caller, because OnEnd would delete an object that did not come from new.
    Probe probe(late);
    EXPECT_EQ(context->PostProcedure(&probe, ZGLOpenGLContext::kPostWait), 1);
    EXPECT_EQ(late.runs, 0);
    EXPECT_FALSE(context->IsCurrent());
}

class Resource : public S3DRenderDevice::Notify {
public:
    explicit Resource(Probe::Seen& seen) : seen(seen) {}
    void OnDeviceRelease(S3DRenderDevice* device) override {
        released = device;
        // What a resource posts as its device goes still runs there.
        EXPECT_EQ(zglPostOpenGLProcedure(new Probe(seen)), 0);
    }
    S3DRenderDevice* released = nullptr;
    Probe::Seen& seen;
};

TEST(GLContext, BoundResourcesAreToldWhenTheContextGoes) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    std::thread::id glThread;
    RunOn(context.get(), [&] { glThread = std::this_thread::get_id(); });
    Probe::Seen seen;
    Resource first(seen), second(seen);
    context->AddNotify(&first);
    context->AddNotify(&second);
    context->RemoveNotify(&first);
    // Kept for comparison alone; after the reset it points to a deleted context and must not be
    // followed.
    ZGLOpenGLContext* device = context.get();
    context.reset();
    EXPECT_EQ(second.released, device);
    EXPECT_EQ(first.released, nullptr);
    // Both resources share this record, so 2 would mean that the removed one had been told as
    // well.
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.thread, glThread);
}

TEST(GLContext, ErrorCheckPrintsItsLabel) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    debugText.clear();
    const nbx::platform::DebugOutputHook old = nbx::platform::SetDebugOutputHook(CatchDebugText);
    // Each flag starts as the opposite of what is expected, so a lambda that did not run would
    // fail the checks.
    bool clean = false, enumError = true, silent = true;
    RunOn(context.get(), [&] {
        clean = zglCheckOpenGLError("glClear");
        // 0x7FFF is no capability, so GL raises GL_INVALID_ENUM, 0x0500, which the expected text
        // shows in eight hex digits.
        glEnable(0x7FFF);
        enumError = zglCheckOpenGLError("glEnable(0x7FFF)");
        // Raised afresh, so that the check with a null label has an error to find: it returns
        // false but prints nothing, which leaves one line in debugText.
        glEnable(0x7FFF);
        silent = zglCheckOpenGLError(nullptr);
    });
    nbx::platform::SetDebugOutputHook(old);
    EXPECT_TRUE(clean);
    EXPECT_FALSE(enumError);
    EXPECT_FALSE(silent);
    EXPECT_EQ(debugText, "failed to glEnable(0x7FFF) (00000500)\n");
}

TEST(GLContext, VersionsAndExtensionNames) {
    // The number is read up to the text behind it and after an "OpenGL ES " prefix. The minor
    // number decides when the majors are equal, as in 2.0 against 2.1, and an empty string meets
    // no version.
    EXPECT_TRUE(zglVersionAtLeast("4.5 (Compatibility Profile) Mesa 22.3.6", 2, 0));
    EXPECT_TRUE(zglVersionAtLeast("2.1 Mesa", 2, 1));
    EXPECT_FALSE(zglVersionAtLeast("1.4", 2, 0));
    EXPECT_FALSE(zglVersionAtLeast("2.0", 2, 1));
    EXPECT_TRUE(zglVersionAtLeast("OpenGL ES 3.2", 3, 0));
    EXPECT_FALSE(zglVersionAtLeast("", 1, 0));
    // Names must match whole: GL_ARB_shado and GL_EXT both occur inside entries of this list, so a
    // plain substring search would wrongly find them.
    const char* list = "GL_ARB_shadow GL_ARB_shadow_ambient GL_EXT_x";
    EXPECT_TRUE(zglHasExtension(list, "GL_ARB_shadow"));
    EXPECT_TRUE(zglHasExtension(list, "GL_EXT_x"));
    EXPECT_FALSE(zglHasExtension(list, "GL_ARB_shado"));
    EXPECT_FALSE(zglHasExtension(list, "GL_EXT"));
}

}  // namespace
}  // namespace ZerovaGL

namespace ZerovaGL {
namespace {

// A linked program that draws nothing in particular.
u32 LinkProgram() {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    // Without a #version line both texts are GLSL 1.10, where gl_Vertex and gl_FragColor are built
    // in.
    const char* vertex = "void main() { gl_Position = gl_Vertex; }";
    const char* fragment = "void main() { gl_FragColor = vec4(1.0); }";
    const GLuint program = gl.glCreateProgram();
    for (const auto& [type, text] :
         {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = gl.glCreateShader(type);
        gl.glShaderSource(shader, 1, &text, nullptr);
        gl.glCompileShader(shader);
        gl.glAttachShader(program, shader);
        // An attached shader is just marked here; GL frees it when the program goes, so nothing is
        // left to clean up.
        gl.glDeleteShader(shader);
    }
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

TEST(GLContextPrograms, FoundByNameMadeCurrentAndReplaced) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    ZGLOpenGLShaderProgram* plain = nullptr;
    ZGLOpenGLShaderProgram* lit = nullptr;
    GLint current[3] = {-1, -1, -1};
    u32 litName = 0;
    GLboolean replacedAlive = GL_TRUE;
    gl_test::RunOn(context.get(), [&] {
        plain = new ZGLOpenGLShaderProgram(context.get(), LinkProgram());
        lit = new ZGLOpenGLShaderProgram(context.get(), LinkProgram());
        ASSERT_EQ(context->AddProgram(u"lit", lit), 0);
        ASSERT_EQ(context->AddProgram(u"plain", plain), 0);
        EXPECT_EQ(context->FindProgram(u"plain"), plain);
        EXPECT_EQ(context->FindProgram(u"lit"), lit);
        EXPECT_EQ(context->FindProgram(u"toon"), nullptr);

        litName = lit->program;
        context->UseProgram(lit);
        // Asks GL itself, while GetCurrentProgram gives the context's own record; the two have to
        // agree.
        glGetIntegerv(GL_CURRENT_PROGRAM, &current[0]);
        EXPECT_EQ(context->GetCurrentProgram(), lit);
        context->UseProgram(nullptr);
        glGetIntegerv(GL_CURRENT_PROGRAM, &current[1]);

        // A replaced program is deleted, and is current no more.
        context->UseProgram(lit);
        // Read before AddProgram, which deletes the old program under this name; lit must not be
        // followed after that.
        const u32 oldName = lit->program;
        auto* newer = new ZGLOpenGLShaderProgram(context.get(), LinkProgram());
        ASSERT_EQ(context->AddProgram(u"lit", newer), 0);
        EXPECT_EQ(context->GetCurrentProgram(), nullptr);
        EXPECT_EQ(context->FindProgram(u"lit"), newer);
        // GL keeps a deleted program alive while it is in use, so the query for oldName has to
        // come after this call.
        context->UseProgram(nullptr);
        glGetIntegerv(GL_CURRENT_PROGRAM, &current[2]);
        // Resolved here: Windows resolves functions of the current context only.
        const auto isProgram =
            reinterpret_cast<PFNGLISPROGRAMPROC>(ZGLPlatformContext::GetProcAddress("glIsProgram"));
        replacedAlive = isProgram(oldName);
    });
    EXPECT_NE(litName, 0u);
    EXPECT_EQ(current[0], static_cast<GLint>(litName));
    EXPECT_EQ(current[1], 0);
    EXPECT_EQ(current[2], 0);
    EXPECT_EQ(replacedAlive, GL_FALSE);
    EXPECT_EQ(context->AddProgram(u"none", nullptr), 1);
}

TEST(GLContextPrograms, AProgramIsDeletedOnItsOwnContext) {
    gl_test::ContextHolder own = gl_test::MakeContext();
    gl_test::ContextHolder other = gl_test::MakeContext();  // first in the list now
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    u32 name = 0;
    // Made with name 0, as no context is current on this thread; the real name is filled in on the
    // thread of the program's own context.
    auto* program = new ZGLOpenGLShaderProgram(own.get(), 0);
    gl_test::RunOn(own.get(), [&] { program->program = name = LinkProgram(); });
    delete program;  // on this thread: posted to its context
    GLboolean alive = GL_TRUE;
    gl_test::RunOn(own.get(), [&] {
        const auto isProgram =
            reinterpret_cast<PFNGLISPROGRAMPROC>(ZGLPlatformContext::GetProcAddress("glIsProgram"));
        // RunOn queues behind the posted deletion, so that has run by now. Had it gone to the
        // other context, the name would still be a program here.
        alive = isProgram(name);
    });
    EXPECT_NE(name, 0u);
    EXPECT_EQ(alive, GL_FALSE);
}

}  // namespace
}  // namespace ZerovaGL
