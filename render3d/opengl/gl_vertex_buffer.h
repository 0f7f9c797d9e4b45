// ZGLOpenGLVertexBuffer: the mesh buffer in system memory whose meshes are
// also kept in OpenGL buffer objects, one array buffer and one element
// buffer per context. Every flushed mesh gets fixed byte offsets in those
// buffers; changes mark a range of meshes dirty, and a draw path's
// PrepareForContext uploads only that range. The buffer objects are
// deleted on the context's thread by a BufferDestroyer.
#pragma once

#include "render3d/opengl/gl_api.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/mesh_layout.h"
#include "render3d/render_buffer.h"
#include "render3d/render_device.h"
#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class ZGLOpenGLVertexBuffer : public S3DRenderBuffer {
    NBX_DECLARE_CLASS()

public:
    // What one context holds of the meshes.
    class GLResource : public S3DRenderDevice::Notify {
    public:
        explicit GLResource(ZGLOpenGLVertexBuffer* owner) : owner(owner) {}
        // Hands the buffer names to a destroyer on the context's thread
        // (the context's byte count drops at once), then deletes the rest
        // of the chain.
        virtual ~GLResource();

        // The context goes: leave the vertex buffer's list and die.
        void OnDeviceRelease(S3DRenderDevice* device) override;

        ZGLOpenGLContext* GetContext() const { return device.Get(); }

        ZGLOpenGLVertexBuffer* owner;
        GLResource* nextResource = nullptr;
        SSystem::SSmartReference<ZGLOpenGLContext> device;
        u8 dirty = 0;
        u32 first = 0, end = 0;  // dirty layout records
        GLuint arrayBuffer = 0;
        GLuint elementBuffer = 0;
        GLenum indexType = GL_UNSIGNED_INT;
        u32 arrayBufferSize = 0;
        u32 elementBufferSize = 0;
        SSystem::SArray<u16> indexScratch;
    };

    // Deletes a resource's buffer names on the context's thread (unbinding
    // them first when they are the context's bound buffers); deletes itself
    // at its end.
    class BufferDestroyer : public SSystem::SProcedure {
    public:
        BufferDestroyer(ZGLOpenGLContext* context, const GLResource* resource, GLuint arrayBuffer,
                        GLuint elementBuffer)
            : context(context),
              resource(resource),
              arrayBuffer(arrayBuffer),
              elementBuffer(elementBuffer) {}
        [[nodiscard]] NBXError Run() override;
        void OnEnd() override { delete this; }

    private:
        ZGLOpenGLContext* context;
        const GLResource* resource;  // only compared
        GLuint arrayBuffer;
        GLuint elementBuffer;
    };

    ZGLOpenGLVertexBuffer() = default;
    ~ZGLOpenGLVertexBuffer() override;

    // Meshes without normals get them generated (0x100), without colours
    // keep none per vertex (0x200), with bump mapping on either surface of
    // the material get tangents (0x400).
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    // Lays the newly flushed meshes out after the others.
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError UpdateIndexedTriangleList(u32 index, u32 reserved, u32 triangleCount,
                                                     u32 vertexCount, const float* positions,
                                                     const float* normals, const float* uvs,
                                                     const S3DColor* colours,
                                                     const u32* indices) override;
    [[nodiscard]] NBXError UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                               const float* positions, const float* normals,
                                               const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError UpdateSubIndexedTriangleList(u32 index, u32 subList, u32 triangleCount,
                                                        const u32* indices) override;
    [[nodiscard]] NBXError SetBoneWeightMap(u32 index, u32 boneCount,
                                            const float* const* weights) override;
    [[nodiscard]] NBXError AllocateMorphing(u32 index, u32 targetCount) override;
    [[nodiscard]] NBXError SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                 const float* positions, const float* normals,
                                                 const float* uvs,
                                                 const S3DColor* colours) override;
    // Replays in batches (one AddVertexBuffer of this buffer per run).
    [[nodiscard]] NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                          u32 excludeHigh, u32 first, i32 end) override;
    // Empties the layout; the resources keep their buffer objects.
    [[nodiscard]] NBXError ClearBuffer() override;

    // Flushes, then uploads the dirty meshes to the context's buffers (on
    // the context's thread). The resource, or null without a context.
    GLResource* PrepareForContext(ZGLOpenGLContext* context);
    // The context's resource, made (dirty over every mesh, linked to the
    // context) on first use; null for a null context or out of memory.
    GLResource* GetResource(ZGLOpenGLContext* context);
    // Marks layout records [first, end) dirty for every context.
    void MarkDirty(u32 first, u32 end);

    const ZGLMeshLayoutTable& GetLayout() const { return layout; }
    u32 GetVertexBytes() const { return vertexBytes; }
    u32 GetIndexBytes() const { return indexBytes; }

private:
    void Upload(GLResource* resource, u32 first, u32 end);
    void UploadIndices(GLResource* resource, u32 offset, const u32* indices, u32 triangles);

    GLResource* resources = nullptr;
    ZGLMeshLayoutTable layout;
    u32 vertexBytes = 0;
    u32 indexBytes = 0;
};

}  // namespace ZerovaGL
