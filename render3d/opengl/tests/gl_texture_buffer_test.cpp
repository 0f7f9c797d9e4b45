/*
 * Checks that pixels survive the way from an image in memory into OpenGL storage and back, and
 * that storage sizes, byte counts and fallbacks come out as expected. A usual test attaches a
 * texture buffer to an image, commits it on the context's thread through RunOn, attaches it to a
 * frame buffer and reads it back into an image whose bytes are compared. Notifications between two
 * commits decide what the second one uploads or clears. The entry points and the RGBA fallback
 * count are shared by all contexts, so tests that touch them reset them or put them back.
 */
#include "render3d/opengl/gl_texture_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer_interface.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_frame_buffer.h"
#include "render3d/opengl/gl_view_state.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

using gl_test::ContextHolder;
using gl_test::DebugCapture;
using gl_test::ImageHolder;
using gl_test::MakeContext;
using gl_test::MakeImage;
using gl_test::RunOn;
using Resource = ZGLOpenGLTextureBuffer::GLResource;

// The caller gets the pointer only to call it: the texture buffer goes with its image, so no test
// deletes it, and it must not be used once the image is gone.
ZGLOpenGLTextureBuffer* AttachTexture(ZGLImageBuffer* image) {
    auto* texture = new ZGLOpenGLTextureBuffer;
    zglAttachBufferInterface(image, texture);
    return texture;
}

// Packs the rows without the padding that pitchLine may hold, so images can be compared whatever
// their pitch. A 37 x 23 image of four-byte pixels gives 23 rows of 148 bytes, 3404 in all.
std::vector<u8> Bytes(const ZGLImageBuffer* image) {
    std::vector<u8> bytes;
    for (i32 y = 0; y < image->height; ++y) {
        const u8* row = image->pixels + i64{y} * image->pitchLine;
        bytes.insert(bytes.end(), row, row + i64{image->width} * image->pitchPixel);
    }
    return bytes;
}

// Draws the texture over the whole viewport of the bound frame buffer,
// texel for pixel.
void DrawTexture(GLuint texture, i32 width, i32 height) {
    glViewport(0, 0, width, height);
    // With both matrices at identity the corners below are clip coordinates, and -1 to 1 covers
    // the viewport exactly.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Without this the default minifying filter would expect mipmaps, and a texture with only its
    // first level would count as incomplete. Nearest also keeps neighbouring texels from mixing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // Texture corner (0, 0) goes to viewport corner (-1, -1), so the first row stays the first row
    // and nothing is flipped.
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLTextureBuffer, UploadDrawAndReadBackAreByteExact) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    // Blue-first images are stored as RGBA on this driver; red-first ones
    // as they are.
    for (const u32 format : {formatRGB, formatBGR}) {
        SCOPED_TRACE(format);
        ImageHolder source = MakeImage(format, 37, 23);
        ImageHolder target = MakeImage(format, 37, 23, 0, 0);
        ZGLOpenGLTextureBuffer* sourceTexture = AttachTexture(source.get());
        ZGLOpenGLTextureBuffer* targetTexture = AttachTexture(target.get());
        // Zeroed before its commit, so equal bytes at the end can only come from the draw and the
        // read-back.
        std::memset(target->pixels, 0, static_cast<size_t>(target->pitchLine) * target->height);
        ZGLOpenGLFrameBuffer frameBuffer;
        RunOn(context.get(), [&] {
            ASSERT_EQ(sourceTexture->CommitBuffer(source.get()), 0);
            ASSERT_EQ(targetTexture->CommitBuffer(target.get()), 0);
            EXPECT_NE(sourceTexture->GetTextureName(), 0u);
            EXPECT_EQ(sourceTexture->GetCommittedInfo().width, 37);
            frameBuffer.Attach(targetTexture, nullptr);
            DrawTexture(sourceTexture->GetTextureName(), 37, 23);
            ASSERT_EQ(targetTexture->ReadBackBuffer(target.get(), 0), 0);
            frameBuffer.Unbind();
        });
        EXPECT_EQ(Bytes(target.get()), Bytes(source.get()));
    }
}

TEST(GLTextureBuffer, UpdatesMergeAndUploadOnlyTheirRectangles) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    // A rectangle under half the width and a quarter of the area goes up
    // through a copy; any other as the band of its whole rows.
    struct Case {
        Rect update;
        bool band;
    };
    // Half the width is 20 and a quarter of the area 240 pixels. 2 x 2 and 10 x 4 (40 pixels) stay
    // under both and are copied; 40 x 3 and 30 x 20 are too wide and go up as bands.
    for (const Case& c : {Case{{3, 4, 2, 2}, false}, Case{{0, 5, 40, 3}, true},
                          Case{{1, 1, 30, 20}, true}, Case{{30, 0, 10, 4}, false}}) {
        SCOPED_TRACE(c.update.x * 100 + c.update.w);
        ImageHolder image = MakeImage(formatRGB, 40, 24);
        ImageHolder copy = MakeImage(formatRGB, 40, 24);
        ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
        ZGLOpenGLTextureBuffer* readBack = AttachTexture(copy.get());
        ZGLOpenGLFrameBuffer frameBuffer;
        // The first commit uploads the whole image, so that later the pixels outside the rectangle
        // have a known old value.
        RunOn(context.get(), [&] { ASSERT_EQ(texture->CommitBuffer(image.get()), 0); });

        // Every pixel changes; only the announced rectangle may reach OpenGL.
        const std::vector<u8> before = Bytes(image.get());
        // Runs through all 3840 bytes in one go, which relies on rows of 160 bytes without
        // padding. The exclusive or with a non-zero value changes each byte.
        for (u8* p = image->pixels; p < image->pixels + 40 * 24 * 4; ++p)
            *p = static_cast<u8>(*p ^ 0x5A);
        ASSERT_EQ(zglNotifyImageBufferModified(image.get(), &c.update), 0);
        RunOn(context.get(), [&] {
            ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
            frameBuffer.Attach(texture, nullptr);
            // readBack was never committed; it only receives the pixels of the attached texture,
            // so copy shows what OpenGL holds and not what image->pixels says.
            ASSERT_EQ(readBack->ReadBackBuffer(copy.get(), 0), 0);
            frameBuffer.Unbind();
        });
        const std::vector<u8> after = Bytes(image.get());
        const std::vector<u8> seen = Bytes(copy.get());
        for (i32 y = 0; y < 24; ++y) {
            for (i32 x = 0; x < 40; ++x) {
                const bool rows = y >= c.update.y && y < c.update.y + c.update.h;
                // For a band the columns do not count: after {1, 1, 30, 20}, pixel (39, 1) must be
                // new as well, while (39, 0) must be old.
                const bool inside =
                    rows && (c.band || (x >= c.update.x && x < c.update.x + c.update.w));
                // Bytes left no padding, so pixel (3, 4) starts at (4 * 40 + 3) * 4 = 652.
                const size_t at = (static_cast<size_t>(y) * 40 + x) * 4;
                ASSERT_EQ(std::memcmp(&seen[at], inside ? &after[at] : &before[at], 4), 0)
                    << x << "," << y;
            }
        }
    }
}

TEST(GLTextureBuffer, TwoUpdatesLeaveTheirCommonOuterRectangle) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ImageHolder image = MakeImage(formatRGB, 64, 32);
    ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
    Resource* resource = nullptr;
    RunOn(context.get(), [&] {
        ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
        resource = texture->GetResource(context.get());
    });
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->uploadPending, 0);
    // The columns run from 10 to 15 and 30 to 34, the rows from 10 to 15 and 2 to 6. Their outer
    // rectangle spans 10 to 34 and 2 to 15, hence 24 x 13 at (10, 2).
    const Rect first{10, 10, 5, 5}, second{30, 2, 4, 4};
    ASSERT_EQ(texture->NotifyModified(image.get(), &first), 0);
    ASSERT_EQ(texture->NotifyModified(image.get(), &second), 0);
    EXPECT_EQ(resource->uploadPending, 1);
    EXPECT_EQ(resource->dirty.x, 10);
    EXPECT_EQ(resource->dirty.y, 2);
    EXPECT_EQ(resource->dirty.w, 24);
    EXPECT_EQ(resource->dirty.h, 13);
    // No rectangle: the whole image.
    ASSERT_EQ(texture->NotifyModified(image.get(), nullptr), 0);
    EXPECT_EQ(resource->dirty.w, 64);
    EXPECT_EQ(resource->dirty.h, 32);
}

TEST(GLTextureBuffer, StorageIsRoundedToPowersOfTwoAndCounted) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    GLint stored[2] = {};
    {
        ImageHolder image = MakeImage(formatRGB, 100, 60);
        ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
        RunOn(context.get(), [&] {
            // Set before the commit, which then has to round 100 x 60 up to 128 x 64.
            context->nonPowerOf2 = 0;
            ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
            glBindTexture(GL_TEXTURE_2D, texture->GetTextureName());
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &stored[0]);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &stored[1]);
            glBindTexture(GL_TEXTURE_2D, 0);
        });
        EXPECT_EQ(texture->GetCommittedInfo().width, 128);
        EXPECT_EQ(texture->GetCommittedInfo().height, 64);
        // 128 * 64 texels of four bytes make 32768; the padding counts, not just the 24000 bytes
        // of the image.
        EXPECT_EQ(context->textureBytes.load(), 128u * 64 * 4);
        EXPECT_EQ(context->texturePeak.load(), 128u * 64 * 4);
    }
    EXPECT_EQ(stored[0], 128);
    EXPECT_EQ(stored[1], 64);
    // The image went on this thread: its texture is deleted on the
    // context's, and the bytes are given back there.
    RunOn(context.get(), [] {});
    // The peak is a high-water mark and stays at 32768 when the current count drops to 0.
    EXPECT_EQ(context->textureBytes.load(), 0u);
    EXPECT_EQ(context->texturePeak.load(), 128u * 64 * 4);
}

TEST(GLTextureBuffer, AFillIsOneClearWhenTheImageIsAttached) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ImageHolder image = MakeImage(formatRGB, 16, 8);
    ImageHolder copy = MakeImage(formatRGB, 16, 8);
    ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
    ZGLOpenGLTextureBuffer* readBack = AttachTexture(copy.get());
    ZGLOpenGLFrameBuffer frameBuffer;
    RunOn(context.get(), [&] { ASSERT_EQ(texture->CommitBuffer(image.get()), 0); });
    // B 0x10, G 0x20, R 0x40, A 0x80.
    ASSERT_EQ(zglNotifyImageBufferChanged(image.get(), static_cast<int>(0x80402010u)), 0);
    std::vector<u8> first, second;
    RunOn(context.get(), [&] {
        ASSERT_EQ(texture->CommitBuffer(image.get()), 0);  // nothing to upload
        // The clear waits for this: the commit had nothing to upload, and attaching makes the fill
        // real before the read-back.
        frameBuffer.Attach(texture, nullptr);
        ASSERT_EQ(readBack->ReadBackBuffer(copy.get(), 0), 0);
        first = Bytes(copy.get());
        // Drawn over by OpenGL; attaching again must not clear it again.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        frameBuffer.Attach(texture, nullptr);
        ASSERT_EQ(readBack->ReadBackBuffer(copy.get(), 0), 0);
        second = Bytes(copy.get());
        frameBuffer.Unbind();
    });
    for (size_t i = 0; i < first.size(); i += 4) {
        ASSERT_EQ(first[i], 0x10);
        ASSERT_EQ(first[i + 1], 0x20);
        ASSERT_EQ(first[i + 2], 0x40);
        ASSERT_EQ(first[i + 3], 0x80);
        // Had the second Attach repeated the fill, 0x10 would be here instead.
        ASSERT_EQ(second[i], 0xFF);  // blue of the later clear
        ASSERT_EQ(second[i + 2], 0);
    }
}

// glRenderbufferStorage that refuses the internal formats of `refused` the
// way the driver refuses a format: with GL_INVALID_ENUM.
std::vector<GLenum> refused;
// Holds the formats asked for, in order, the refused ones included. Cleared for each case.
std::vector<GLenum> requested;
PFNGLRENDERBUFFERSTORAGEPROC realStorage;
// Passes GL_NONE on to the real function for a refused format, so the error is raised by the
// driver itself and glGetError sees it.
void NBX_GL_CALL RefusingStorage(GLenum target, GLenum internal, GLsizei width, GLsizei height) {
    requested.push_back(internal);
    for (const GLenum r : refused)
        if (r == internal)
            return realStorage(target, GL_NONE, width, height);
    realStorage(target, internal, width, height);
}

TEST(GLTextureBuffer, DepthRenderBuffersFallBackTo24Then16Bits) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    struct Case {
        std::vector<GLenum> refused;
        std::vector<GLenum> requested;
        bool made;
        const char* printed;
    };
    // Each case refuses one format more than the one before it, so the search gets one step
    // further, until the last case, where the 16-bit format fails too and no fourth request
    // follows.
    const Case cases[] = {
        {{}, {GL_DEPTH_COMPONENT}, true, ""},
        {{GL_DEPTH_COMPONENT},
         {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24},
         true,
         "failed to glRenderbufferStorage (00000500)\n"
         "try to create depth24 render-buffer.\n"},
        {{GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24},
         {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16},
         true,
         "failed to glRenderbufferStorage (00000500)\n"
         "try to create depth24 render-buffer.\n"
         "failed to glRenderbufferStorage(,GL_DEPTH_COMPONENT24) (00000500)\n"
         "try to create depth16 render-buffer.\n"},
        {{GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16},
         {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16},
         false,
         "failed to glRenderbufferStorage (00000500)\n"
         "try to create depth24 render-buffer.\n"
         "failed to glRenderbufferStorage(,GL_DEPTH_COMPONENT24) (00000500)\n"
         "try to create depth16 render-buffer.\n"
         "failed to glRenderbufferStorage(,GL_DEPTH_COMPONENT16) (00000500)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // Without pixels there is nothing to upload, so the commit only has to make storage.
        ImageHolder depth = MakeImage(formatZ, 100, 60, kImageCreateNoPixels);
        ASSERT_EQ(depth->pixels, nullptr);
        ZGLOpenGLTextureBuffer* texture = AttachTexture(depth.get());
        refused = c.refused;
        requested.clear();
        Resource* resource = nullptr;
        DebugCapture debug;
        RunOn(context.get(), [&] {
            // Turns off depth textures for this context, so that the commit makes a render buffer.
            context->depthTexture = 0;
            // Saved, replaced and put back inside one lambda, because the table is shared with
            // whatever runs next.
            realStorage = zglEntryPoints.glRenderbufferStorage;
            zglEntryPoints.glRenderbufferStorage = RefusingStorage;
            // Storage refused in every form fails the commit.
            EXPECT_EQ(texture->CommitBuffer(depth.get()), c.made ? 0 : 1);
            zglEntryPoints.glRenderbufferStorage = realStorage;
            resource = texture->GetResource(context.get());
        });
        EXPECT_EQ(debug.Take(), c.printed);
        EXPECT_EQ(requested, c.requested);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->texture, 0u);
        // A refused commit leaves no render buffer and the upload still pending; 1 there means the
        // work is not done.
        EXPECT_EQ(resource->renderBuffer != 0, c.made);
        EXPECT_EQ(resource->uploadPending, c.made ? 0 : 1);
        if (c.made) {
            EXPECT_EQ(texture->GetCommittedInfo().width, 100);
        }
    }
}

TEST(GLTextureBuffer, WithoutAContextNothingIsCommitted) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ImageHolder image = MakeImage(formatRGB, 8, 8);
    ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
    // No RunOn here: this thread has no current context, which is what makes the commit return 1.
    // A missing image gives 1 in both calls, yet a read-back into a real image without a context
    // returns 0.
    EXPECT_EQ(texture->CommitBuffer(image.get()), 1);
    EXPECT_EQ(texture->CommitBuffer(nullptr), 1);
    EXPECT_EQ(texture->ReadBackBuffer(nullptr, 0), 1);
    EXPECT_EQ(texture->ReadBackBuffer(image.get(), 0), 0);
    EXPECT_EQ(texture->GetTextureName(), 0u);
    EXPECT_EQ(context->FirstNotify(), nullptr);
    EXPECT_EQ(context->textureBytes.load(), 0u);
}

TEST(GLTextureBuffer, BlueFirstStorageIsAskedForOnlyWhereTheContextTakesIt) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    // This driver refuses GL_BGRA storage, and the context knows it: the
    // images go into RGBA storage at once. A context that believed
    // otherwise asks, is refused once and falls back to the same storage.
    EXPECT_EQ(context->bgraStorage, 0);
    // Four rounds: each belief with and without mipmaps. Only believed = 1 makes the driver refuse
    // something, and all four must end with the same pixels.
    for (const u8 believed : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(believed));
        for (const bool mipmaps : {false, true}) {
            SCOPED_TRACE(mipmaps);
            zglResetRGBAFallback();
            ImageHolder image = MakeImage(formatRGB, 8, 8);
            ImageHolder copy = MakeImage(formatRGB, 8, 8, 0, 0);
            ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
            ZGLOpenGLTextureBuffer* readBack = AttachTexture(copy.get());
            if (mipmaps) {
                ASSERT_EQ(zglRequestImageBufferMipmaps(image.get()), 0);
            }
            ZGLOpenGLFrameBuffer frameBuffer;
            DebugCapture debug;
            RunOn(context.get(), [&] {
                context->bgraStorage = believed;
                EXPECT_EQ(texture->CommitBuffer(image.get()), 0);
                context->bgraStorage = 0;
                frameBuffer.Attach(texture, nullptr);
                EXPECT_EQ(readBack->ReadBackBuffer(copy.get(), 0), 0);
                frameBuffer.Unbind();
            });
            std::string expected;
            // The build message comes before the refusal. So believed = 1 with mipmaps expects two
            // lines, without mipmaps only the glTexImage2D one, and believed = 0 without mipmaps
            // none.
            if (mipmaps)
                expected = "gluBuild2DMipmaps 8x8 in ZGLOpenGLTextureBuffer::CommitBuffer.\n";
            if (believed)
                expected =
                    mipmaps ? expected + "failed to gluBuild2DMipmaps(GL_TEXTURE_2D) (00000501)\n"
                            : "failed to glTexImage2D(GL_TEXTURE_2D) (00000501)\n";
            EXPECT_EQ(debug.Take(), expected);
            // Only a refused mipmap build switches the fallback on; a refused glTexImage2D falls
            // back for itself.
            EXPECT_EQ(zglIsRGBAFallbackActive(), believed && mipmaps);
            EXPECT_EQ(texture->GetResource(context.get())->conversionFormat, 0u);
            EXPECT_EQ(Bytes(copy.get()), Bytes(image.get()));
        }
    }
    zglResetRGBAFallback();
}

TEST(GLTextureBuffer, ATextureThatCannotBeMadeOrFilledFailsEveryCommit) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    GLint widest = 0;
    // The limit is the driver's own, so the second case is just one texel too wide on whatever
    // runs the test.
    RunOn(context.get(), [&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &widest); });
    ASSERT_GT(widest, 0);
    struct Case {
        const char* what;
        i32 width;
        u32 depth;
        NBXError result;
    };
    const Case cases[] = {
        {"an image OpenGL takes", 8, 32, 0},
        {"wider than the driver's textures", widest + 1, 32, 1},
        {"pixels of three bytes, which go up as four", 8, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZGLImageBufferInfo info;
        info.format = formatRGB;
        info.depth = c.depth;
        info.width = c.width;
        info.height = 1;
        ImageHolder image(zglCreateImageBuffer(&info, 0));
        ASSERT_NE(image, nullptr);
        ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
        DebugCapture debug;
        RunOn(context.get(), [&] {
            // Again after a change: the failure is not forgotten.
            for (int round = 0; round < 2; ++round) {
                // Notified in each round so that the second commit has work to do again and cannot
                // pass just because nothing changed.
                ASSERT_EQ(zglNotifyImageBufferModified(image.get(), nullptr), 0);
                EXPECT_EQ(texture->CommitBuffer(image.get()), c.result) << round;
                EXPECT_EQ(texture->HasCommitFailed(), c.result != 0) << round;
            }
        });
        EXPECT_EQ(debug.Take().empty(), c.result == 0);
    }
}

TEST(GLTextureBuffer, LayersOfCubeMapsAndVolumesReachTheirLayers) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    struct Case {
        u32 flags;
        i32 layers;
        GLenum bind;
    };
    for (const Case& c : {Case{kImageCreateCubeFaces, 6, GL_TEXTURE_CUBE_MAP},
                          Case{kImageCreateFrameStrip, 3, GL_TEXTURE_3D}}) {
        SCOPED_TRACE(c.layers);
        // The layers lie below one another: six faces make 4 x 24, three slices 4 x 12. The frame
        // fields then tell the commit where one layer ends.
        ImageHolder image = MakeImage(formatBGR, 4, 4 * c.layers, c.flags);
        image->frameCount = c.layers;
        image->frameWidth = 4;
        image->frameHeight = 4;
        ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
        std::vector<u8> stored(static_cast<size_t>(4 * 4 * 4 * c.layers), 0);
        DebugCapture debug;
        RunOn(context.get(), [&] {
            ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
            glBindTexture(c.bind, texture->GetTextureName());
            if (c.bind == GL_TEXTURE_3D) {
                // One call returns the whole volume, slice after slice, in the order of the rows
                // in the image. formatBGR is red-first, so GL_RGBA gives the same bytes.
                glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
            } else {
                // A cube map is read one face at a time; each takes 4 * 4 * 4 = 64 bytes, so face
                // 5 starts at 320.
                for (i32 face = 0; face < 6; ++face)
                    glGetTexImage(kCubeFaceTargets[face], 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                  stored.data() + face * 64);
            }
            glBindTexture(c.bind, 0);
        });
        EXPECT_EQ(debug.Take(), "");
        EXPECT_EQ(stored, Bytes(image.get()));
        // 384 bytes for the cube, then 192 for the volume: the first image's bytes must have been
        // given back by then.
        EXPECT_EQ(context->textureBytes.load(), static_cast<u32>(64 * c.layers));
    }
}

TEST(GLTextureBuffer, DepthImagesGoUpAsWindowDepthAndComeBackAsZ) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    ImageHolder depth = MakeImage(formatZ, 8, 4);
    const float z[4] = {20.0f, 50.0f, 100.0f, 400.0f};
    for (i32 i = 0; i < 32; ++i)
        std::memcpy(depth->pixels + 4 * i, &z[i % 4], 4);
    const std::vector<u8> original = Bytes(depth.get());
    std::vector<u8> afterCommit;
    ZGLOpenGLTextureBuffer* texture = AttachTexture(depth.get());
    // With the clip range, z from 10 to 100000 gives depth from 0 to 1.
    ZGLOpenGLViewState view;
    view.useClipRange = 1;
    std::vector<float> uploaded(32);
    DebugCapture debug;
    ZGLOpenGLFrameBuffer frameBuffer;
    RunOn(context.get(), [&] {
        // With the projection applied and the view set, the commit can convert z to depth and the
        // read-back can convert it back.
        view.ApplyPerspectiveProjection(nullptr, 500, 4, 2);
        context->SetViewState(&view);
        ASSERT_EQ(texture->CommitBuffer(depth.get()), 0);
        // Taken before the read-back, which writes over the same pixels.
        afterCommit = Bytes(depth.get());
        glBindTexture(GL_TEXTURE_2D, texture->GetTextureName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, uploaded.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        frameBuffer.Attach(nullptr, texture);
        ASSERT_EQ(texture->ReadBackBuffer(depth.get(), 0), 0);
        frameBuffer.Unbind();
        // view ends before the context does, so the context must not keep the pointer.
        context->SetViewState(nullptr);
    });
    EXPECT_EQ(debug.Take(),
              "convert Depth from ZBuffer in ZGLOpenGLTextureBuffer::CommitBuffer.\n");
    // The image's own values were not touched by the upload.
    EXPECT_EQ(afterCommit, original);
    for (i32 i = 0; i < 32; ++i) {
        // The same as depthA + depthB / z. Where z = 10 gives 0 and z = 100000 gives 1, depthA is
        // about 1.0001 and depthB about -10.001, so z = 20 gives about 0.50005 and z = 400 about
        // 0.9751.
        const float expected = (z[i % 4] * view.depthA + view.depthB) / z[i % 4];
        ASSERT_GT(expected, 0.0f);
        ASSERT_LT(expected, 1.0f);
        EXPECT_NEAR(uploaded[i], expected, 6e-8f) << i;
        float back;
        std::memcpy(&back, depth->pixels + 4 * i, 4);
        // The tolerance grows with z, from 0.02 at 20 to 0.4 at 400, since one step of depth
        // covers more z the farther away it lies.
        EXPECT_NEAR(back, z[i % 4], 1e-3f * z[i % 4]) << i;
    }
}

TEST(GLTextureBuffer, MipmapsFallBackToRGBAAndTryBlueFirstAgainAfter128) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    zglResetRGBAFallback();
    ImageHolder image = MakeImage(formatRGB, 8, 8);
    ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
    ASSERT_EQ(zglRequestImageBufferMipmaps(image.get()), 0);
    // Slots 0, 1 and 2 hold the state after commits 1, 127 and 128.
    bool active[3] = {};
    u32 counts[3] = {};
    bool mipmaps[3] = {};
    RunOn(context.get(), [&] {
        // As on a driver that says it takes GL_BGRA storage but refuses
        // its mipmaps.
        context->bgraStorage = 1;
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(zglNotifyImageBufferModified(image.get(), nullptr), 0);
            ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
            const int at = i == 0 ? 0 : i == 126 ? 1 : i == 127 ? 2 : -1;
            if (at >= 0) {
                active[at] = zglIsRGBAFallbackActive();
                counts[at] = zglGetRGBAFallbackCount();
                mipmaps[at] = texture->HasMipmaps();
            }
        }
    });
    EXPECT_TRUE(active[0]);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_TRUE(mipmaps[0]);
    EXPECT_TRUE(active[1]);
    EXPECT_EQ(counts[1], 127u);
    // The 128th commit ends the fallback: the count, 127 one commit earlier, is 0 again, and the
    // texture is left without mipmaps.
    EXPECT_FALSE(active[2]);
    EXPECT_EQ(counts[2], 0u);
    EXPECT_FALSE(mipmaps[2]);
}

TEST(GLTextureBuffer, FallbackUploadsOfTwoContextsAreAllCounted) {
    ContextHolder first = MakeContext();
    ContextHolder second = MakeContext();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    zglResetRGBAFallback();
    // Two times 50 stays below 128, where the count would start again from 0, so the sum can be
    // checked exactly.
    constexpr int kEach = 50;
    auto uploads = [](ZGLOpenGLContext* context) {
        ImageHolder image = MakeImage(formatRGB, 4, 4);
        ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
        ASSERT_EQ(zglRequestImageBufferMipmaps(image.get()), 0);
        RunOn(context, [&] {
            context->bgraStorage = 1;  // GL_BGRA mipmaps are asked for, and refused
            for (int i = 0; i < kEach; ++i) {
                ASSERT_EQ(zglNotifyImageBufferModified(image.get(), nullptr), 0);
                ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
            }
        });
    };
    // Each thread drives its own context, so both can raise the one shared count at the same time.
    // join comes before the count is read.
    std::thread other(uploads, second.get());
    uploads(first.get());
    other.join();
    EXPECT_TRUE(zglIsRGBAFallbackActive());
    EXPECT_EQ(zglGetRGBAFallbackCount(), 2u * kEach);
    zglResetRGBAFallback();
}

TEST(GLTextureBuffer, ResourcesDieWithTheirContextOrTheirImage) {
    ImageHolder image = MakeImage(formatRGB, 8, 8);
    ZGLOpenGLTextureBuffer* texture = AttachTexture(image.get());
    GLuint name = 0;
    {
        ContextHolder context = MakeContext();
        ASSERT_NE(context, nullptr);
        RunOn(context.get(), [&] { ASSERT_EQ(texture->CommitBuffer(image.get()), 0); });
        name = texture->GetTextureName();
        EXPECT_NE(name, 0u);
        EXPECT_NE(context->FirstNotify(), nullptr);
    }
    // The context went first: a new one gets a resource of its own.
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    GLboolean alive = GL_TRUE;
    RunOn(context.get(), [&] {
        ASSERT_EQ(texture->CommitBuffer(image.get()), 0);
        name = texture->GetTextureName();
        // The dead context's resource must have left the list, so the new one stands alone in it.
        EXPECT_EQ(texture->GetResource(context.get())->nextResource, nullptr);
    });
    // Frees the image on this thread; the next RunOn must find the texture already deleted.
    image.reset();
    RunOn(context.get(), [&] { alive = glIsTexture(name); });
    EXPECT_EQ(alive, GL_FALSE);
    EXPECT_EQ(context->FirstNotify(), nullptr);
    EXPECT_EQ(context->textureBytes.load(), 0u);
}

TEST(GLTextureBuffer, AnImageFindsItsTextureThroughTheImageObject) {
    ContextHolder context = MakeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(zglGetOpenGLTexture(context.get(), nullptr, nullptr), nullptr);
    for (const u8 nonPowerOf2 : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(nonPowerOf2));
        ZGLSmartImage image;
        ASSERT_EQ(image.CreateImage(100, 60, formatRGB, 32, 0, 1, 0), 0);
        ZGLOpenGLTextureBuffer* first = nullptr;
        ZGLOpenGLTextureBuffer* again = nullptr;
        Rect place{};
        RunOn(context.get(), [&] {
            context->nonPowerOf2 = nonPowerOf2;
            // The first lookup makes and commits the texture; the second must find the same one,
            // this time without a place to fill in.
            first = zglGetOpenGLTexture(context.get(), &image, &place);
            again = zglGetOpenGLTexture(context.get(), &image, nullptr);
        });
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, again);
        // Found while committed: the texture is there at once.
        EXPECT_NE(first->GetTextureName(), 0u);
        // Without any size the image itself becomes 128 x 64.
        EXPECT_EQ(place.w, nonPowerOf2 ? 100 : 128);
        EXPECT_EQ(place.h, nonPowerOf2 ? 60 : 64);
        EXPECT_EQ(first->viewRect.w, place.w);
        EXPECT_EQ(first->GetCommittedInfo().width, nonPowerOf2 ? 100 : 128);
        EXPECT_EQ(first->GetCommittedInfo().height, nonPowerOf2 ? 60 : 64);
    }
}

}  // namespace
}  // namespace ZerovaGL
