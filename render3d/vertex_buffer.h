// S3DVertexBuffer: the mesh container that scripts and models hold, a
// stable object in front of a storage (a CPU S3DRenderBuffer, or the video
// memory buffer of the OpenGL library). Almost every operation passes on to
// the storage; the vertex buffer keeps its own owned objects and hands
// storages, never vertex buffers, to AddVertexBuffer. Without a storage
// (its allocation failed) operations answer 1, or null and 0 for queries.
#pragma once

#include "render3d/render_buffer_interface.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class S3DVertexBuffer : public S3DVertexBufferInterface {
    NBX_DECLARE_CLASS()

public:
    // Over a new S3DRenderBuffer, owned.
    S3DVertexBuffer();
    S3DVertexBuffer(S3DVertexBufferInterface* storage, bool ownsStorage);
    ~S3DVertexBuffer() override;

    // A new storage: type 3 the OpenGL library's (its installed maker; null
    // without one), any other type an S3DRenderBuffer. Null without memory.
    static S3DVertexBufferInterface* CreateRenderBuffer(u32 type);

    void OnLastReferenceReleased() override {}

    [[nodiscard]] NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                   u32* transparency) override;
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;
    [[nodiscard]] NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                         u32 count) override;
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    // The source's storage is referenced, not the source.
    [[nodiscard]] NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first,
                                           i32 end) override;
    [[nodiscard]] NBXError Flush() override;
    // Kept by the vertex buffer itself, not by the storage.
    void AddOwnedObject(NBXObject* object) override;

    u32 GetMeshCount() override;
    [[nodiscard]] NBXError GetMeshInfoAt(S3DMeshInfo* out, u32 index, u32 maxVertices) override;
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
    [[nodiscard]] NBXError SetSubMeshDensity(u32 index, float density) override;
    [[nodiscard]] NBXError SetBoneWeightMap(u32 index, u32 boneCount,
                                            const float* const* weights) override;
    [[nodiscard]] NBXError SetBoneMatrix(u32 index, u32 boneCount, const float* matrices,
                                         const float* translations) override;
    [[nodiscard]] NBXError AllocateMorphing(u32 index, u32 targetCount) override;
    [[nodiscard]] NBXError SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                 const float* positions, const float* normals,
                                                 const float* uvs,
                                                 const S3DColor* colours) override;
    [[nodiscard]] NBXError SetMorphingApplication(u32 index, i32 first, i32 second,
                                                  float weight) override;
    [[nodiscard]] NBXError GetMorphingApplication(u32 index, i32* first, i32* second,
                                                  float* weight) override;
    [[nodiscard]] NBXError EnableToRenderMesh(u32 first, i32 end, bool enable) override;
    bool IsEnabledToRenderMesh(u32 index) override;
    [[nodiscard]] NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                          u32 excludeHigh, u32 first, i32 end) override;
    // The storage's, then the vertex buffer's owned objects are deleted.
    [[nodiscard]] NBXError ClearBuffer() override;
    u32 SetBufferUnitSize(u32 bytes) override;
    double GetCircumscribedSphere(float centre[3]) override;
    S3DVertexBufferInterface* GetRenderBuffer() override { return storage; }

private:
    S3DVertexBufferInterface* storage;
    bool ownsStorage;
    SSystem::SObjectArray<NBXObject> ownedObjects;
};

// The maker of the OpenGL library's storage (type 3), installed at its
// start-up; returns the maker it replaces. Null removes it.
using S3DRenderBufferMakerProc = S3DVertexBufferInterface* (*)();
S3DRenderBufferMakerProc SetRenderBufferMaker(S3DRenderBufferMakerProc maker);

}  // namespace ZerovaGL
