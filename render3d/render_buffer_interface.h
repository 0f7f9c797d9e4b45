// The mesh-submission interfaces: S3DRenderBufferInterface (a 3-D
// transformation stack plus triangle lists, strips and whole vertex
// buffers) and S3DVertexBufferInterface, the same widened by what a stored
// mesh offers. A render context carries the buffer interface as its second
// sub-object; vertex buffers implement it alone, so the same calls fill
// either a mesh store or a renderer.
//
// Vertex arrays: positions and normals 16 bytes each (x, y, z floats and a
// fourth word), texture coordinates 8 bytes (u, v floats), colours
// S3DColor, triangles as triples of u32 indices. Submission flags: 0x1
// flushes the batch first, 0x100 generates normals, 0x200 keeps per-vertex
// colours, 0x400 generates tangents and binormals.
#pragma once

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "render3d/color3d.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class S3DMaterial;
class S3DVertexBufferInterface;
class S3DRenderContextInterface;

inline constexpr u32 kSubmitFlush = 0x1;
inline constexpr u32 kSubmitGenerateNormals = 0x100;
inline constexpr u32 kSubmitVertexColours = 0x200;
inline constexpr u32 kSubmitGenerateTangents = 0x400;

class S3DRenderBufferInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    S3DRenderBufferInterface() = default;
    ~S3DRenderBufferInterface() override = default;

    // Composes onto the current transformation; transparency 0..256.
    [[nodiscard]] virtual NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                           const S3DColor* colour,
                                                           u32 transparency) = 0;
    // Replaces the current transformation.
    [[nodiscard]] virtual NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                           const S3DColor* colour,
                                                           u32 transparency) = 0;
    // `colour` and `transparency` may be null.
    [[nodiscard]] virtual NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t,
                                                           S3DColor* colour, u32* transparency) = 0;
    [[nodiscard]] virtual NBXError PushTransformation() = 0;
    // 1 when the stack was empty.
    [[nodiscard]] virtual NBXError PopTransformation() = 0;
    [[nodiscard]] virtual NBXError ResetTransformation() = 0;
    // A named typed value (`count` elements of the type's size): 0, or 1
    // where not supported.
    [[nodiscard]] virtual NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                                 u32 count) = 0;
    [[nodiscard]] virtual NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                          u32 triangleCount, u32 vertexCount,
                                                          const float* positions,
                                                          const float* normals, const float* uvs,
                                                          const S3DColor* colours,
                                                          const u32* indices) = 0;
    // triangleCount + 2 vertices.
    [[nodiscard]] virtual NBXError AddTriangleStrip(S3DMaterial* material, u32 flags,
                                                    u32 triangleCount, const float* positions,
                                                    const float* normals, const float* uvs,
                                                    const S3DColor* colours) = 0;
    // Meshes first..end-1 of another vertex buffer (a negative end: up to
    // its mesh count).
    [[nodiscard]] virtual NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                                   S3DVertexBufferInterface* source, u32 first,
                                                   i32 end) = 0;
    // Closes the current batch.
    [[nodiscard]] virtual NBXError Flush() = 0;
    // The receiver owns the object until it is cleared and deletes it then.
    virtual void AddOwnedObject(NBXObject* object) = 0;
};

// What GetMeshInfoAt reports of one mesh. The caller zero-fills it and sets
// the destinations it wants filled; a destination the mesh has no array for
// comes back null.
struct S3DMeshInfo {
    u32 kind = 0;  // 0 indexed triangle list, 1 triangle strip
    u32 triangleCount = 0;
    u32 vertexCount = 0;
    u32 reserved0 = 0;
    float centre[3] = {};
    float radius = 0;
    float* positions = nullptr;  // 16 bytes a vertex
    float* normals = nullptr;    // 16 bytes a vertex
    float* uvs = nullptr;        // 8 bytes a vertex
    S3DColor* colours = nullptr;
    u32* indices = nullptr;  // 12 bytes a triangle
    u32* subIndices[4] = {};
    u32 subIndexCounts[4] = {};  // triangles of each sub list
    float density = 0;
};

// Index arguments name meshes in submission order (after a sorting Flush,
// in sorted order). Results: 0 success, 1 a bad index, a missing mesh, a
// count or kind mismatch or an array the mesh lacks, unless said otherwise.
class S3DVertexBufferInterface : public S3DRenderBufferInterface {
    NBX_DECLARE_CLASS()

public:
    S3DVertexBufferInterface() = default;
    ~S3DVertexBufferInterface() override = default;

    virtual u32 GetMeshCount() = 0;
    // Copies at most `maxVertices` vertices into the destinations given.
    [[nodiscard]] virtual NBXError GetMeshInfoAt(S3DMeshInfo* out, u32 index, u32 maxVertices) = 0;
    // New vertex data (and indices) for a list of the same counts; colours
    // not given stay as they are.
    [[nodiscard]] virtual NBXError UpdateIndexedTriangleList(
        u32 index, u32 reserved, u32 triangleCount, u32 vertexCount, const float* positions,
        const float* normals, const float* uvs, const S3DColor* colours, const u32* indices) = 0;
    // New vertex data for a strip of the same count; colours not given are
    // reset to the identity.
    [[nodiscard]] virtual NBXError UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                                       const float* positions, const float* normals,
                                                       const float* uvs,
                                                       const S3DColor* colours) = 0;
    // Sub index list 0..3 of a mesh (all start as its whole index list).
    [[nodiscard]] virtual NBXError UpdateSubIndexedTriangleList(u32 index, u32 subList,
                                                                u32 triangleCount,
                                                                const u32* indices) = 0;
    [[nodiscard]] virtual NBXError SetSubMeshDensity(u32 index, float density) = 0;
    // `weights[i]` holds one weight a vertex for bone i.
    [[nodiscard]] virtual NBXError SetBoneWeightMap(u32 index, u32 boneCount,
                                                    const float* const* weights) = 0;
    // Twelve floats a bone (three rows of four; the fourth column unused)
    // and three floats of translation a bone.
    [[nodiscard]] virtual NBXError SetBoneMatrix(u32 index, u32 boneCount, const float* matrices,
                                                 const float* translations) = 0;
    [[nodiscard]] virtual NBXError AllocateMorphing(u32 index, u32 targetCount) = 0;
    // Arrays not given are the mesh's own.
    [[nodiscard]] virtual NBXError SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                         const float* positions,
                                                         const float* normals, const float* uvs,
                                                         const S3DColor* colours) = 0;
    // Targets below 0 stand for the mesh's own shape.
    [[nodiscard]] virtual NBXError SetMorphingApplication(u32 index, i32 first, i32 second,
                                                          float weight) = 0;
    [[nodiscard]] virtual NBXError GetMorphingApplication(u32 index, i32* first, i32* second,
                                                          float* weight) = 0;
    // Meshes first..end-1 (a negative end: all from first).
    [[nodiscard]] virtual NBXError EnableToRenderMesh(u32 first, i32 end, bool enable) = 0;
    virtual bool IsEnabledToRenderMesh(u32 index) = 0;
    // Replays meshes first..end-1 (an end below first: up to the last) into
    // the target, leaving out meshes whose material shading flags meet the
    // 64-bit exclusion mask. 3 for a null target.
    [[nodiscard]] virtual NBXError RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                                  u32 excludeHigh, u32 first, i32 end) = 0;
    // Whether the bounding sphere, its radius scaled by (scale + 1) and
    // widened by margin, may reach the context's view.
    virtual bool IsVisibleIn(S3DRenderContextInterface* context, float scale, float margin);
    [[nodiscard]] virtual NBXError ClearBuffer() = 0;
    // The storage's allocation unit in bytes; returns the size in force.
    virtual u32 SetBufferUnitSize(u32 bytes) = 0;
    // Radius of a sphere around every mesh; its centre into `centre`.
    virtual double GetCircumscribedSphere(float centre[3]) = 0;
    // Sums over the meshes GetMeshInfoAt reports.
    virtual u32 GetTotalTriangleCount();
    virtual u32 GetTotalVertexCount();
    // The storage object behind this buffer (a storage: itself).
    virtual S3DVertexBufferInterface* GetRenderBuffer() = 0;
};

}  // namespace ZerovaGL
