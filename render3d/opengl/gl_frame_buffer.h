// ZGLOpenGLFrameBuffer: one frame-buffer object through which a renderer
// draws into images instead of the window. It attaches the per-context
// texture or render-buffer resources of a colour image and a depth image
// (and further colour images for several targets), and turns the fills
// those images recorded into one clear when they are attached. When its
// context goes it gives its name up, deleted on the context's thread by a
// FrameBufferDestroyer. Without frame-buffer objects every operation does
// nothing (creation fails).
#pragma once

#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_texture_buffer.h"
#include "render3d/render_device.h"
#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class ZGLOpenGLFrameBuffer : public S3DRenderDevice::Notify {
public:
    class FrameBufferDestroyer : public SSystem::SProcedure {
    public:
        explicit FrameBufferDestroyer(GLuint name) : name(name) {}
        [[nodiscard]] NBXError Run() override;
        void OnEnd() override { delete this; }

    private:
        GLuint name;
    };

    ZGLOpenGLFrameBuffer() = default;
    virtual ~ZGLOpenGLFrameBuffer();

    // Names the frame buffer on the current context: 0, or 1 without
    // frame-buffer objects or when OpenGL gives no name.
    [[nodiscard]] NBXError Create();
    // Gives the name up (its deletion is posted to the context's thread).
    void Release();
    // Binds the frame buffer (named first when needed) and attaches the
    // colour and depth images' resources (null empties the point); an
    // incomplete frame buffer gets render buffers made for its depth, then
    // its colour target. Pending fills of both are cleared.
    void Attach(ZGLOpenGLTextureBuffer* colour, ZGLOpenGLTextureBuffer* depth);
    // Further colour targets at attachments 1.., drawn with colour 0;
    // points beyond `count` that were set before are emptied.
    void SetColorTargets(ZGLOpenGLTextureBuffer* const* buffers, u32 count);
    // Empties the attachments and returns to the window's frame buffer.
    void Unbind();
    // One attachment: the resource's render buffer, else its texture (of
    // `textureTarget`), else nothing.
    void AttachResource(ZGLOpenGLTextureBuffer::GLResource* resource, GLenum point,
                        GLenum textureTarget);

    void OnDeviceRelease(S3DRenderDevice* device) override;

    GLuint GetName() const { return name; }
    ZGLOpenGLContext* GetContext() const { return device.Get(); }
    const SSystem::SArray<GLenum>& GetDrawBuffers() const { return drawBuffers; }

private:
    // Empties the colour attachments 1 + first .. 1 + end - 1.
    void EmptyExtraPoints(u32 first, u32 end);
    // The status check after attaching, with at most one render buffer made
    // for the depth and one for the colour target.
    void Complete(ZGLOpenGLTextureBuffer::GLResource* colour,
                  ZGLOpenGLTextureBuffer::GLResource* depth);

    SSystem::SSmartReference<ZGLOpenGLContext> device;
    GLuint name = 0;
    SSystem::SArray<GLenum> drawBuffers;
};

}  // namespace ZerovaGL
