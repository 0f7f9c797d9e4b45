// Textures, vertex buffers and renderers deleted on one thread while their
// context is deleted on another.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer_interface.h"
#include "render3d/material.h"
#include "render3d/opengl/gl_buffered_renderer.h"
#include "render3d/opengl/gl_texture_buffer.h"
#include "render3d/opengl/gl_vertex_buffer.h"
#include "render3d/opengl/tests/support/gl_test_context.h"

namespace ZerovaGL {
namespace {

using gl_test::ContextHolder;
using gl_test::ImageHolder;
using gl_test::MakeContext;
using gl_test::MakeImage;
using gl_test::RunOn;

constexpr int kTextures = 24;
constexpr int kVertexBuffers = 8;

// Runs `first` here and `second` on a thread of its own, both let go at
// the same moment, and waits for both.
template <class First, class Second>
void RunTogether(First first, Second second) {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    auto meet = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (++arrived == 2)
            changed.notify_all();
        else
            changed.wait(lock, [&] { return arrived == 2; });
    };
    std::thread other([&] {
        meet();
        second();
    });
    meet();
    first();
    other.join();
}

// Images with textures on one context.
struct Textures {
    std::vector<ImageHolder> images;
    std::vector<GLuint> names;

    explicit Textures(ZGLOpenGLContext* context) {
        std::vector<ZGLOpenGLTextureBuffer*> textures;
        for (int i = 0; i < kTextures; ++i) {
            images.push_back(MakeImage(formatBGR, 8, 8));
            textures.push_back(new ZGLOpenGLTextureBuffer);
            zglAttachBufferInterface(images.back().get(), textures.back());
        }
        RunOn(context, [&] {
            for (int i = 0; i < kTextures; ++i) {
                ASSERT_EQ(textures[i]->CommitBuffer(images[i].get()), 0);
                names.push_back(textures[i]->GetTextureName());
            }
        });
    }
};

// Vertex buffers of one quad with their buffer objects on one context.
struct VertexBuffers {
    S3DMaterial material;
    std::vector<std::unique_ptr<ZGLOpenGLVertexBuffer>> buffers;

    explicit VertexBuffers(ZGLOpenGLContext* context) {
        const float positions[16] = {0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
        const u32 indices[6] = {0, 1, 2, 2, 1, 3};
        for (int i = 0; i < kVertexBuffers; ++i) {
            buffers.push_back(std::make_unique<ZGLOpenGLVertexBuffer>());
            EXPECT_EQ(buffers.back()->AddIndexedTriangleList(&material, 0, 2, 4, positions, nullptr,
                                                             nullptr, nullptr, indices),
                      0);
        }
        RunOn(context, [&] {
            for (auto& buffer : buffers) {
                ZGLOpenGLVertexBuffer::GLResource* resource = buffer->PrepareForContext(context);
                ASSERT_NE(resource, nullptr);
                EXPECT_NE(resource->arrayBuffer, 0u);
            }
        });
    }
};

// A renderer that drew one frame into an image: its frame buffer and the
// image's texture are the context's.
struct Renderer {
    ZGLSmartImage target;
    S3DOpenGLBufferedRenderer renderer;

    explicit Renderer(ZGLOpenGLContext* context) : renderer(context) {
        EXPECT_EQ(target.CreateImage(8, 8, formatARGB, 32, 0, 1, 0), 0);
        EXPECT_EQ(renderer.AttachTargetImage(&target, nullptr, nullptr), 0);
        EXPECT_EQ(renderer.FillClearTarget(0xFF000000, 0), 0);
        EXPECT_EQ(renderer.Finish(), 0);
        EXPECT_NE(renderer.GetInnerRenderer().GetFrameBuffer().GetName(), 0u);
    }
};

TEST(GLContextRelease, WhatIsDeletedWhileItsContextGoesTouchesNothingFreed) {
    // A context that stays numbers its textures as the going ones do: none
    // of the going contexts' deletions may reach it.
    ContextHolder staying = MakeContext();
    ASSERT_NE(staying, nullptr);
    Textures kept(staying.get());
    ASSERT_EQ(kept.names.size(), static_cast<size_t>(kTextures));
    const u32 keptBytes = staying->textureBytes.load();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ContextHolder going = MakeContext();
        ASSERT_NE(going, nullptr);
        auto textures = std::make_unique<Textures>(going.get());
        auto buffers = std::make_unique<VertexBuffers>(going.get());
        ASSERT_EQ(textures->names, kept.names) << "both contexts number alike";
        auto renderer = std::make_unique<Renderer>(going.get());
        RunTogether(
            [&] {
                textures.reset();
                buffers.reset();
                renderer.reset();
            },
            [&] { going.reset(); });
        int alive = 0;
        RunOn(staying.get(), [&] {
            for (const GLuint name : kept.names)
                alive += glIsTexture(name) == GL_TRUE;
        });
        EXPECT_EQ(alive, kTextures);
        EXPECT_EQ(staying->textureBytes.load(), keptBytes);
    }
}

}  // namespace
}  // namespace ZerovaGL
