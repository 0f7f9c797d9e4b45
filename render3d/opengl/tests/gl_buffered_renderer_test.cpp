/*
 * Tests that the buffered OpenGL renderer records drawing calls and replays them into an image,
 * whichever thread asks. Most tests make a context, attach and clear an 8 x 8 image, submit a
 * white quad and count the pixels that are no longer black after Finish. The test bodies run off
 * the context's thread, and RunOn carries a piece of work onto it where the other path is wanted.
 * The last test covers creation through the factory.
 */
#include "render3d/opengl/gl_buffered_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/opengl/opengl_registration.h"
#include "render3d/opengl/tests/support/gl_draw_target.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

using gl_test::RunOn;
constexpr i32 kSide = 8;
// Compared as a whole word, so a pixel that differs only in its alpha also counts as drawn.
constexpr u32 kBlack = 0xFF000000;

// A target image whose pixels the test can fill and read back through buffer locks.
struct Image {
    ZGLSmartImage image;
    // Black until something is drawn.
    Image() {
        EXPECT_EQ(image.CreateImage(kSide, kSide, formatARGB, 32, 0, 1, 0), 0);
        ZGLImageBufferInfo info;
        u8* p = image.LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        EXPECT_NE(p, nullptr);
        // Rows are stepped by the image's own pitch, which need not be 8 x 4 = 32 bytes.
        for (i32 y = 0; p && y < kSide; ++y)
            for (i32 x = 0; x < kSide; ++x)
                std::memcpy(p + y * info.pitchLine + 4 * x, &kBlack, 4);
        EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    }
    std::vector<u32> Pixels() {
        ZGLImageBufferInfo info;
        const u8* p = image.LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
        // Packed without row padding, so pixel (x, y) is at y * 8 + x. If the lock fails the zeros
        // stay, and as zero is not kBlack, Drawn then gives 64 and checks for an untouched image
        // fail too.
        std::vector<u32> out(kSide * kSide);
        if (p) {
            for (i32 y = 0; y < kSide; ++y)
                std::memcpy(&out[static_cast<size_t>(y * kSide)], p + y * info.pitchLine,
                            kSide * 4);
            (void)image.UnlockBuffer(0);
        }
        return out;
    }
    // Pixels that are not the black clear colour.
    int Drawn() {
        int n = 0;
        for (u32 p : Pixels())
            n += p != kBlack;
        return n;
    }
};

// A quad of w x 2 pixels at the top left, at the screen distance.
struct Quad {
    S3DMaterial material;
    // Four vertices of x, y, z and 1, in the order top left, top right, bottom left, bottom right.
    // Their z of 100 equals the screen distance set by StartFrame, so one unit is one pixel and a
    // width of 4 covers 4 x 2 = 8 pixels.
    float positions[16];
    // White: nothing of the background kept, white added.
    S3DColor colours[4] = {{0xFF000000, 0xFFFFFF},
                           {0xFF000000, 0xFFFFFF},
                           {0xFF000000, 0xFFFFFF},
                           {0xFF000000, 0xFFFFFF}};
    // Two triangles, wound the same way, that meet along the diagonal from vertex 1 to vertex 2.
    u32 indices[6] = {0, 1, 2, 2, 1, 3};
    explicit Quad(float w) {
        const float p[16] = {0, 0, 100, 1, w, 0, 100, 1, 0, 2, 100, 1, w, 2, 100, 1};
        std::memcpy(positions, p, sizeof(p));
    }
    NBXError Submit(S3DRenderBufferInterface& into) {
        return into.AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr, nullptr, colours,
                                           indices);
    }
};

// Sets the target, the projection and the black clear that the pixel counts depend on. A failed
// ASSERT here leaves only this helper, not the calling test.
void StartFrame(S3DOpenGLBufferedRenderer& r, Image& target) {
    ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    const S3DProjectionScreen screen = {0, 0, 100};
    ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
    ASSERT_EQ(r.FillClearTarget(kBlack, 0), 0);
}

TEST(GLBufferedRenderer, FlushOffTheContextsThreadKeepsTheRecordingForFinish) {
    // Declared before the renderer, so it is destroyed after it; the renderer holds a plain
    // pointer to it.
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image target;
    Quad quad(4);
    S3DOpenGLBufferedRenderer r(context.get());
    StartFrame(r, target);
    ASSERT_EQ(quad.Submit(r), 0);
    // Flush reports success here although it cannot draw from this thread: the recording stays and
    // the image is still black. Finish does the replay and gives the 4 x 2 = 8 pixels.
    EXPECT_EQ(r.Flush(), 0);
    EXPECT_FALSE(r.HasNothingRecorded());
    EXPECT_EQ(target.Drawn(), 0);
    EXPECT_EQ(r.Finish(), 0);
    EXPECT_TRUE(r.HasNothingRecorded());
    EXPECT_EQ(target.Drawn(), 8);
    EXPECT_EQ(context->GetLoadedRenderer(), &r);
    // Nothing recorded and nothing drawn: nothing to do.
    EXPECT_EQ(r.Finish(), 0);
}

// Runs eight frames with one renderer while the starting thread changes between them, and expects
// each to show its own quad and nothing of the frame before.
TEST(GLBufferedRenderer, FramesGiveTheSameTargetWhicheverThreadStartsThem) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image target;
    S3DOpenGLBufferedRenderer r(context.get());
    ASSERT_EQ(r.AttachTargetImage(&target.image, nullptr, nullptr), 0);
    const S3DProjectionScreen screen = {0, 0, 100};
    ASSERT_EQ(r.SetProjectionScreen(&screen, 1.0), 0);
    // Quads 1 to 6 pixels wide in one OpenGL vertex buffer, white by their
    // material alone (no vertex colours).
    gl_test::Painted white;
    ZGLOpenGLVertexBuffer quads;
    // The quad of width w becomes mesh w - 1, so mesh 3 is 4 pixels wide and draws 2 x 4 = 8
    // pixels.
    for (int w = 1; w <= 6; ++w) {
        Quad quad(static_cast<float>(w));
        ASSERT_EQ(quads.AddIndexedTriangleList(&white.material, 0, 2, 4, quad.positions, nullptr,
                                               nullptr, nullptr, quad.indices),
                  0);
    }
    ASSERT_EQ(quads.Flush(), 0);
    // Each frame clears and draws one quad; it is started on this thread
    // or on the context's, where it ends with Finish or with Flush (this
    // thread's Finish then brings the picture into the image).
    enum Where { kCaller, kContextFinish, kContextFlush };
    // Widths go down as well as up, so a lost clear would show: mesh 5 draws 12 pixels, and mesh 1
    // after it must leave just 4.
    const struct {
        Where where;
        u32 mesh;
    } frames[] = {{kContextFlush, 0}, {kCaller, 1}, {kCaller, 2},        {kContextFinish, 3},
                  {kContextFlush, 4}, {kCaller, 5}, {kContextFinish, 1}, {kCaller, 3}};
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "where " << f.where << ", mesh " << f.mesh);
        auto draw = [&] {
            ASSERT_EQ(r.FillClearTarget(kBlack, 0), 0);
            // The mesh range ends before its last argument, so this draws the single mesh
            // `f.mesh`.
            ASSERT_EQ(
                r.AddVertexBuffer(&white.material, 0, &quads, f.mesh, static_cast<i32>(f.mesh + 1)),
                0);
            ASSERT_EQ(f.where == kContextFlush ? r.Flush() : r.Finish(), 0);
        };
        if (f.where == kCaller)
            draw();
        else
            RunOn(context.get(), draw);
        if (f.where == kContextFlush) {
            ASSERT_EQ(r.Finish(), 0);
        }
        EXPECT_EQ(target.Drawn(), 2 * static_cast<int>(f.mesh + 1));
    }
}

TEST(GLBufferedRenderer, ATargetWithoutATextureFailsItsFrames) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    GLint widest = 0;
    // The limit has to be asked for on the context's thread, where the context is current.
    RunOn(context.get(), [&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &widest); });
    ZGLSmartImage wide;
    // One pixel wider than the largest texture: the image itself can be made, but OpenGL cannot
    // hold it as a texture.
    ASSERT_EQ(wide.CreateImage(widest + 1, 1, formatARGB, 32, 0, 1, 0), 0);
    Image fine;
    S3DOpenGLBufferedRenderer r(context.get());
    // Stored off the context's thread; the replay finds no texture for it.
    ASSERT_EQ(r.AttachTargetImage(&wide, nullptr, nullptr), 0);
    Quad quad(4);
    // The second round shows that a failed frame drops its recording and that the bad target goes
    // on failing, rather than being reported once.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(quad.Submit(r), 0);
        EXPECT_EQ(r.Finish(), 1) << frame;
        EXPECT_TRUE(r.HasNothingRecorded()) << frame;
    }
    // On the context's thread the attach itself says so; a fine image
    // after it draws again.
    RunOn(context.get(), [&] {
        // Goes straight to the inner renderer, so the failure comes back from the attach itself
        // and not from a later Finish.
        EXPECT_EQ(r.GetInnerRenderer().AttachTargetImage(&wide, nullptr, nullptr), 1);
        EXPECT_EQ(r.GetInnerRenderer().AttachTargetImage(&fine.image, nullptr, nullptr), 0);
    });
    StartFrame(r, fine);
    ASSERT_EQ(quad.Submit(r), 0);
    EXPECT_EQ(r.Finish(), 0);
    EXPECT_EQ(fine.Drawn(), 8);
}

// Drawing recorded under one camera must reach the target before another camera takes over, while
// setting equal values again should not cost a flush.
TEST(GLBufferedRenderer, OnlyANewCameraOrScreenFlushesWhatWasRecordedBefore) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image target;
    Quad quad(4);
    S3DOpenGLBufferedRenderer r(context.get());
    StartFrame(r, target);
    ASSERT_EQ(r.Finish(), 0);  // loads the renderer into the context
    // Done on the context's thread because a flush elsewhere keeps the recording, and
    // HasNothingRecorded could then not tell whether one took place.
    RunOn(context.get(), [&] {
        const S3DMatrix identity = S3DMatrix::Identity();
        const S3DVector origin = {0, 0, 0}, moved = {-2, 0, 0};
        // Sets the starting camera before anything is recorded, so the next call with the same
        // values is a true repeat.
        r.SetCamera(&identity, &origin);
        ASSERT_EQ(quad.Submit(r), 0);
        r.SetCamera(&identity, &origin);
        EXPECT_FALSE(r.HasNothingRecorded()) << "the same camera again";
        // A separate object with equal values, so the renderer has to compare contents and not
        // addresses.
        const S3DProjectionScreen same = {0, 0, 100};
        ASSERT_EQ(r.SetProjectionScreen(&same, 1.0), 0);
        EXPECT_FALSE(r.HasNothingRecorded()) << "the same screen again";
        // Moving the camera 2 to the left shifts what is drawn next 2 to the right, from x 0..3 to
        // x 2..5.
        r.SetCamera(&identity, &moved);
        EXPECT_TRUE(r.HasNothingRecorded()) << "a new camera";
        ASSERT_EQ(quad.Submit(r), 0);
    });
    ASSERT_EQ(r.Finish(), 0);
    // The first quad at x 0..3, the second moved 2 right: 0..5 in all.
    const std::vector<u32> pixels = target.Pixels();
    // Only the top row is checked, as both quads cover it. Had the first quad been drawn with the
    // new camera, x 0 and 1 would be black.
    for (i32 x = 0; x < kSide; ++x)
        EXPECT_EQ(pixels[static_cast<size_t>(x)] != kBlack, x < 6) << x;
}

// Each renderer has to load itself again after the other has used the context, without disturbing
// the other's image.
TEST(GLBufferedRenderer, TwoRenderersTakeTurnsOnOneContext) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image targets[2];
    Quad quads[2] = {Quad(2), Quad(6)};
    // Held by pointer so that the second renderer can be destroyed while the context is still
    // there to be asked.
    auto first = std::make_unique<S3DOpenGLBufferedRenderer>(context.get());
    auto second = std::make_unique<S3DOpenGLBufferedRenderer>(context.get());
    S3DOpenGLBufferedRenderer* renderers[2] = {first.get(), second.get()};
    // The second round makes each renderer return to a context that the other one left loaded.
    for (int frame = 0; frame < 2; ++frame) {
        for (int i = 0; i < 2; ++i) {
            StartFrame(*renderers[i], targets[i]);
            ASSERT_EQ(quads[i].Submit(*renderers[i]), 0);
            ASSERT_EQ(renderers[i]->Finish(), 0);
            EXPECT_EQ(context->GetLoadedRenderer(), renderers[i]);
        }
        // Checked after both have drawn: widths 2 and 6 give 2 x 2 = 4 and 6 x 2 = 12 pixels.
        EXPECT_EQ(targets[0].Drawn(), 4) << frame;
        EXPECT_EQ(targets[1].Drawn(), 12) << frame;
    }
    // A renderer that goes is no longer the loaded one.
    second.reset();
    EXPECT_EQ(context->GetLoadedRenderer(), nullptr);
}

TEST(GLBufferedRenderer, AStoppedContextLeavesTheRecordingInPlace) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image target;
    Quad quad(4);
    S3DOpenGLBufferedRenderer r(context.get());
    StartFrame(r, target);
    ASSERT_EQ(quad.Submit(r), 0);
    // Stopped only after the quad is recorded, so it is Finish that meets the stopped context. It
    // must report failure, keep the recording and leave the image black.
    context->Stop();
    EXPECT_NE(r.Finish(), 0);
    EXPECT_FALSE(r.HasNothingRecorded());
    EXPECT_EQ(target.Drawn(), 0);
}

TEST(GLBufferedRenderer, ACustomShaderFromAnotherThreadWaitsForTheReplay) {
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    Image target;
    Quad quad(4);
    // Declared before the renderer that is given its address, so it outlives that renderer.
    ZGLOpenGLCustomShader custom(context.get(), 0);
    S3DOpenGLBufferedRenderer r(context.get());
    StartFrame(r, target);
    EXPECT_EQ(r.SetCustomShader(&custom), 0);
    EXPECT_EQ(r.GetCustomShader(), &custom);
    // The outer renderer reports the new shader at once, but the inner one has none until Finish
    // replays the recorded change on the context's thread.
    EXPECT_EQ(r.GetInnerRenderer().GetCustomShader(), nullptr);
    ASSERT_EQ(quad.Submit(r), 0);
    ASSERT_EQ(r.Finish(), 0);
    EXPECT_EQ(r.GetInnerRenderer().GetCustomShader(), &custom);
    EXPECT_EQ(r.GetCustomShader(), &custom);
}

TEST(GLBufferedRenderer, TheFactoryMakesOneForTypeThreeWithOrWithoutAContext) {
    // Has to come first: it installs the maker that CreateContext(3) needs.
    RegisterOpenGLRenderer();
    {
        // No context has been made in this test yet, so the renderer exists without one, and both
        // Finish and Flush give 1. The block destroys it before a context is made.
        std::unique_ptr<S3DRenderContextInterface> none(
            S3DRenderContextInterface::CreateContext(3));
        ASSERT_NE(none, nullptr);
        auto* r = dynamic_cast<S3DOpenGLBufferedRenderer*>(none.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetContext(), nullptr);
        EXPECT_EQ(r->Finish(), 1);
        EXPECT_EQ(r->Flush(), 1);
        EXPECT_STREQ(r->GetClassName(), "ZerovaGL::S3DOpenGLBufferedRenderer");
    }
    gl_test::ContextHolder context = gl_test::MakeContext();
    ASSERT_NE(context, nullptr);
    // Only the type is passed, so the renderer has to find the existing context by itself.
    std::unique_ptr<S3DRenderContextInterface> made(S3DRenderContextInterface::CreateContext(3));
    auto* r = dynamic_cast<S3DOpenGLBufferedRenderer*>(made.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetContext(), context.get());
    EXPECT_EQ(r->GetRenderDevice(0, 0), context.get());
    EXPECT_EQ(r->GetRenderDevice(1, 0), nullptr) << "not current on this thread";
    S3DRenderingCapacity capacity;
    r->GetRenderingCapacity(&capacity);
    u32 words[32];
    // Copied out as plain words because the values are checked by position; the structure must
    // hold at least 32 x 4 = 128 bytes.
    std::memcpy(words, &capacity, sizeof(words));
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[4], 256u);
}

}  // namespace
}  // namespace ZerovaGL
