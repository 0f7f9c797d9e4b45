/*
 * Checks that a ZGLOpenGLFrameBuffer binds its frame buffer object, fills and empties its
 * attachment points and lets go of its name with the context. GL work runs on the context's thread
 * in lambdas given to RunOn; what GL reports lands in locals captured by reference, which are
 * compared after RunOn returns. Targets supplies images with texture buffers, and its Commit has
 * to run inside such a lambda before Attach where a test expects a texture name at a point.
 */
#include "render3d/opengl/gl_frame_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "pixel/image_buffer_interface.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

using gl_test::ContextHolder;
using gl_test::DebugCapture;
using gl_test::ImageHolder;
using gl_test::MakeContext;
using gl_test::MakeImage;
using gl_test::RunOn;

// Functions the renderers do not need, for looking at what they did.
template <class Proc>
Proc Resolve(const char* name) {
    return reinterpret_cast<Proc>(ZGLPlatformContext::GetProcAddress(name));
}

// Looks at whichever frame buffer is bound to GL_FRAMEBUFFER, so it has to run before Unbind or
// after an explicit bind. A result of 0 means the point is empty; -1 means the query wrote
// nothing.
GLint AttachedName(GLenum point) {
    static const auto query = Resolve<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        "glGetFramebufferAttachmentParameteriv");
    GLint name = -1;
    query(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return name;
}

GLboolean IsFramebuffer(GLuint name) {
    static const auto query = Resolve<PFNGLISFRAMEBUFFERPROC>("glIsFramebuffer");
    return query(name);
}

GLint Bound() {
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return bound;
}

// Committed colour images with their texture buffers.
struct Targets {
    // Index i in both vectors is one pair. The textures are plain pointers that nothing here
    // deletes; they are for use while the images live.
    std::vector<ImageHolder> images;
    std::vector<ZGLOpenGLTextureBuffer*> textures;

    explicit Targets(int count) {
        for (int i = 0; i < count; ++i) {
            images.push_back(MakeImage(formatBGR, 16, 16));
            textures.push_back(new ZGLOpenGLTextureBuffer);
            zglAttachBufferInterface(images.back().get(), textures.back());
        }
    }
    // Needs a current context, so it is called inside RunOn. ASSERT_EQ leaves only this function
    // on a failure, and the calling test goes on.
    void Commit() {
        for (size_t i = 0; i < images.size(); ++i)
            ASSERT_EQ(textures[i]->CommitBuffer(images[i].get()), 0);
    }
};

TEST(GLFrameBuffer, ColourTargetsThreeThenOne) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    Targets targets(4);
    ZGLOpenGLFrameBuffer frameBuffer;
    std::vector<GLint> afterThree, afterOne;
    GLint drawBuffer[4] = {};
    GLenum status = 0;
    RunOn(context.get(), [&] {
        targets.Commit();
        frameBuffer.Attach(targets.textures[0], nullptr);
        frameBuffer.SetColorTargets(&targets.textures[1], 3);
        for (GLenum p = GL_COLOR_ATTACHMENT1; p <= GL_COLOR_ATTACHMENT3; ++p)
            afterThree.push_back(AttachedName(p));
        // The shorter list must also clean up after the longer one: points 2 and 3 go back to 0,
        // while point 1 keeps textures[1].
        frameBuffer.SetColorTargets(&targets.textures[1], 1);
        for (GLenum p = GL_COLOR_ATTACHMENT1; p <= GL_COLOR_ATTACHMENT3; ++p)
            afterOne.push_back(AttachedName(p));
        for (int i = 0; i < 4; ++i)
            glGetIntegerv(GL_DRAW_BUFFER0 + i, &drawBuffer[i]);
        // Asked before Unbind, since afterwards the answer would be about the window's frame
        // buffer.
        status = zglEntryPoints.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        frameBuffer.Unbind();
    });
    std::vector<GLint> three;
    for (int i = 1; i <= 3; ++i)
        three.push_back(static_cast<GLint>(targets.textures[i]->GetTextureName()));
    EXPECT_EQ(afterThree, three);
    EXPECT_EQ(afterOne, (std::vector<GLint>{three[0], 0, 0}));
    EXPECT_EQ(drawBuffer[0], GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(drawBuffer[1], GL_COLOR_ATTACHMENT1);
    EXPECT_EQ(drawBuffer[2], GL_NONE);
    EXPECT_EQ(status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(frameBuffer.GetDrawBuffers().GetLength(), 0u);
}

TEST(GLFrameBuffer, AttachBindsUnbindReturnsToTheWindow) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    Targets targets(2);
    ZGLOpenGLFrameBuffer frameBuffer;
    GLint whileAttached = -1, colour = -1, afterUnbind = -1, emptied = -1;
    RunOn(context.get(), [&] {
        targets.Commit();
        frameBuffer.Attach(targets.textures[0], nullptr);
        whileAttached = Bound();
        colour = AttachedName(GL_COLOR_ATTACHMENT0);
        frameBuffer.Unbind();
        afterUnbind = Bound();
        // Unbind leaves 0 bound, so the object is bound again by name to see that its colour point
        // was emptied as well.
        zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer.GetName());
        emptied = AttachedName(GL_COLOR_ATTACHMENT0);
        zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    });
    EXPECT_NE(frameBuffer.GetName(), 0u);
    EXPECT_EQ(whileAttached, static_cast<GLint>(frameBuffer.GetName()));
    EXPECT_EQ(colour, static_cast<GLint>(targets.textures[0]->GetTextureName()));
    EXPECT_EQ(afterUnbind, 0);
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(frameBuffer.GetContext(), context.get());
}

TEST(GLFrameBuffer, WithoutFrameBufferObjectsNothingHappens) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    Targets targets(1);
    ZGLOpenGLFrameBuffer frameBuffer;
    NBXError created = 0;
    GLint bound = -1;
    RunOn(context.get(), [&] {
        targets.Commit();
        // The flag lies in the shared zglEntryPoints, so it goes back to 1 at the end of the
        // lambda, before other tests use frame buffers.
        zglEntryPoints.hasFramebufferObjects = 0;
        created = frameBuffer.Create();
        frameBuffer.Attach(targets.textures[0], nullptr);
        frameBuffer.SetColorTargets(targets.textures.data(), 1);
        frameBuffer.Unbind();
        bound = Bound();
        zglEntryPoints.hasFramebufferObjects = 1;
    });
    // The variable started at 0, so the 1 can only come from Create.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(frameBuffer.GetName(), 0u);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(frameBuffer.GetContext(), nullptr);
}

TEST(GLFrameBuffer, AnImageWithoutNamesLeavesItsPointEmpty) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    Targets targets(1);  // never committed: its resource has no names
    ZGLOpenGLFrameBuffer frameBuffer;
    GLint colour = -1;
    DebugCapture debug;
    RunOn(context.get(), [&] {
        frameBuffer.Attach(targets.textures[0], nullptr);
        colour = AttachedName(GL_COLOR_ATTACHMENT0);
        frameBuffer.Unbind();
    });
    EXPECT_EQ(colour, 0);
    // Incomplete, and no image was committed to make a render buffer from.
    EXPECT_EQ(debug.Take(), "glCheckFramebufferStatus(GL_FRAMEBUFFER) => 00008CD7\n");
}

TEST(GLFrameBuffer, TheNameGoesWithTheContext) {
    // Declared outside the block so that it outlives the first context, whose end must clear the
    // name and the link.
    ZGLOpenGLFrameBuffer frameBuffer;
    {
        ContextHolder context = MakeContext();
        ASSERT_NE(context, nullptr);
        NBXError created = 1;
        RunOn(context.get(), [&] { created = frameBuffer.Create(); });
        ASSERT_EQ(created, 0);
        EXPECT_NE(frameBuffer.GetName(), 0u);
        EXPECT_EQ(context->FirstNotify(), &frameBuffer);
    }
    EXPECT_EQ(frameBuffer.GetName(), 0u);
    EXPECT_FALSE(frameBuffer.IsLinked());

    // Released with the frame buffer: the deletion runs on the context's thread.
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    GLuint name = 0;
    GLboolean alive = GL_TRUE;
    {
        // Ends on the test's thread with its context still alive, the reverse of the order above.
        ZGLOpenGLFrameBuffer second;
        RunOn(context.get(), [&] { ASSERT_EQ(second.Create(), 0); });
        name = second.GetName();
    }
    RunOn(context.get(), [&] { alive = IsFramebuffer(name); });
    EXPECT_EQ(alive, GL_FALSE);
    EXPECT_EQ(context->FirstNotify(), nullptr);
}

}  // namespace
}  // namespace ZerovaGL
