// ZGLOpenGLTextureBuffer: an image used as an OpenGL texture or render
// buffer. Attached to the image's root buffer record, it hears what the
// image writes (fills and changed rectangles), uploads that when the image
// commits, and reads back what OpenGL drew into it. One image may serve
// several contexts: each gets its own GLResource with its names and pending
// work, and when a resource dies its names are deleted on its context's
// thread by a TextureDestroyer.
#pragma once

#include <atomic>

#include "pixel/image_buffer_interface.h"
#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_texture_format.h"
#include "render3d/render_device.h"
#include "runtime/object/reference.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class ZGLImageObject;
class ZGLOpenGLTextureBuffer : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    // What one context holds of the image.
    class GLResource : public SSystem::SObject, public S3DRenderDevice::Notify {
        NBX_DECLARE_CLASS()

    public:
        explicit GLResource(ZGLOpenGLTextureBuffer* owner) : owner(owner) {}
        // Hands the names to a destroyer on the context's thread, then
        // deletes the rest of the chain.
        ~GLResource() override;

        // The context goes: leave the texture buffer's list and die.
        void OnDeviceRelease(S3DRenderDevice* device) override;

        // Makes the texture name and, for a root, its storage: the root's
        // size (layer size for cube maps and 3D textures), rounded up to
        // powers of two unless the context takes any size; BGRA storage
        // falls back to RGBA, then to RGBA pixels (recorded as the
        // conversion format). Null root: the name only. False when the
        // name or the storage could not be made. On the context's thread.
        bool CreateTexture(ZGLImageBuffer* root);
        // A render buffer of the root's size (depth: 24, then 16 bits when
        // the plain depth format is refused). On the context's thread.
        void CreateRenderBuffer(ZGLImageBuffer* root);

        ZGLOpenGLContext* GetContext() const { return device.Get(); }

        ZGLOpenGLTextureBuffer* owner;
        GLResource* nextResource = nullptr;
        SSystem::SSmartReference<ZGLOpenGLContext> device;
        u8 fillPending = 0;
        u8 uploadPending = 1;
        u8 hasMipmaps = 0;
        Rect dirty;
        u32 fillColour = 0;  // B, G, R, A from the low byte
        GLuint texture = 0;
        GLuint renderBuffer = 0;
        u32 conversionFormat = 0;
        // What the storage was made for; width and height are its size.
        ZGLImageBufferInfo committed;
        // Bytes counted on the context for the texture.
        u32 countedBytes = 0;
        u32 layerCount = 1;
    };

    // Deletes a resource's names on the context's thread; deletes itself
    // at its end.
    class TextureDestroyer : public SSystem::SProcedure {
    public:
        TextureDestroyer(ZGLOpenGLContext* context, GLuint texture, GLuint renderBuffer,
                         u32 byteCount)
            : context(context),
              texture(texture),
              renderBuffer(renderBuffer),
              byteCount(byteCount) {}
        [[nodiscard]] NBXError Run() override;
        void OnEnd() override { delete this; }

    private:
        ZGLOpenGLContext* context;
        GLuint texture;
        GLuint renderBuffer;
        u32 byteCount;
    };

    ZGLOpenGLTextureBuffer() : ZGLImageBufferInterface(kInterfaceOpenGLTexture) {}
    ~ZGLOpenGLTextureBuffer() override;

    // A fill with one colour: applied by the frame buffer's clear when the
    // image is next a target, instead of an upload.
    [[nodiscard]] NBXError NotifyChanged(ZGLImageBuffer* record, int colour) override;
    // A rectangle (null: everything) to upload at the next commit.
    [[nodiscard]] NBXError NotifyModified(ZGLImageBuffer* record, const Rect* rect) override;
    // Uploads what is pending to the current context's texture: 1 for a
    // null record, with no current context, or when the texture or its
    // pixels could not be had (every fallback failed), else 0.
    [[nodiscard]] NBXError CommitBuffer(ZGLImageBuffer* record) override;
    // Reads the bound frame buffer into the root's pixels (z-buffers are
    // converted from window depth): 1 for a null record, else 0.
    [[nodiscard]] NBXError ReadBackBuffer(ZGLImageBuffer* record, u32 flags) override;
    // Later commits upload the whole image and build mipmaps.
    [[nodiscard]] NBXError RequestMipmaps() override;
    bool IsReleasedOnReformat(ZGLImageBuffer*) override { return true; }
    bool IsReleasedWithImage(ZGLImageObject*) override { return false; }

    // The context's resource, made (and linked to the context) on first
    // use; null for a null context or when memory runs out.
    GLResource* GetResource(ZGLOpenGLContext* context);
    // The texture target the image attaches to a frame buffer with: that
    // of the record last committed or read back (its cube face), else 2D.
    GLenum GetAttachTarget() const;
    // The root of the record last committed or read back, or null. The
    // root owns this interface, so it lives as long as this does.
    ZGLImageBuffer* GetLastRoot() const { return lastRoot; }

    // The last commit for the current context: its description, whether it
    // built mipmaps, and the texture name.
    const ZGLImageBufferInfo& GetCommittedInfo() const { return committed; }
    // The last commit for a current context failed (CommitBuffer gave 1).
    bool HasCommitFailed() const { return commitFailed != 0; }
    bool HasMipmaps() const { return hasMipmaps != 0; }
    GLuint GetTextureName() const { return texture; }
    bool IsMipmapWanted() const { return mipmapsWanted != 0; }
    // The image's place in its root, set by zglGetOpenGLTexture.
    Rect viewRect;

private:
    void Remember(ZGLImageBuffer* record);
    // The upload of step 5 of a commit; the lock is held.
    // False when the pixels could not be sent (every fallback failed).
    bool Upload(GLResource* resource, ZGLOpenGLContext* context, ZGLImageBuffer* root,
                const ZGLOpenGLTextureFormat& format, ZGLImageBuffer* record);
    bool UploadRectangle(GLResource* resource, ZGLOpenGLContext* context, ZGLImageBuffer* source,
                         const ZGLOpenGLTextureFormat& format, bool convertDepth);
    bool UploadLayers(GLResource* resource, ZGLImageBuffer* source,
                      const ZGLOpenGLTextureFormat& format);
    bool BuildMipmaps(GLResource* resource, ZGLImageBuffer* source,
                      const ZGLOpenGLTextureFormat& format);
    bool UploadRGBA(GLResource* resource, ZGLImageBuffer* root, ZGLImageBuffer* record,
                    ZGLImageBuffer* source, const ZGLOpenGLTextureFormat& format);
    void ReadBack(ZGLOpenGLContext* context, ZGLImageBuffer* root);

    GLResource* resources = nullptr;
    ZGLImageBuffer* lastBuffer = nullptr;
    ZGLImageBuffer* lastRoot = nullptr;
    u64 lastCreationFlags = 0;
    u8 mipmapsWanted = 0;
    ZGLImageBufferInfo committed;
    u8 hasMipmaps = 0;
    u8 commitFailed = 0;
    GLuint texture = 0;
};

// The process's switch to RGBA storage for blue-first images, taken when
// OpenGL refuses them, and the uploads made since; after 128 of them
// blue-first storage is tried again.
bool zglIsRGBAFallbackActive();
u32 zglGetRGBAFallbackCount();
void zglResetRGBAFallback();

// The image's texture buffer: normalises the image for texture use (any
// size when the context allows it), finds the attached texture buffer (the
// image commits it while looking) or attaches a new one to its root, and
// sets its view rectangle (also written to `rect`) to the image's place in
// the root. Null for a null image or when none can be had, which includes
// a texture that the current context could not make or fill.
ZGLOpenGLTextureBuffer* zglGetOpenGLTexture(ZGLOpenGLContext* context, ZGLImageObject* image,
                                            Rect* rect);

}  // namespace ZerovaGL
