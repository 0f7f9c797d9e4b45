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

class S3DVertexBufferInterface : public S3DRenderBufferInterface {
    NBX_DECLARE_CLASS()

public:
    S3DVertexBufferInterface() = default;
    ~S3DVertexBufferInterface() override = default;
};

}  // namespace ZerovaGL
