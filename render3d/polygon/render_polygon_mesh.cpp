// Mesh submission of the polygon-device context: triangle lists and strips
// become mesh primitives of the render queue, in view space, with normals
// made from the faces where none are given.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render3d/polygon/render_polygon_interface.h"
#include "render3d/polygon/surface_attribute.h"

namespace ZerovaGL {

namespace {

// Each primitive starts with these bits; SubmitSide adds the textured or the coloured bit
// according to what it stores for the vertices.
constexpr u32 kMeshKind = kE3DPrimitiveMesh | kE3DPrimitiveNormals;
constexpr u32 kTexturedMaterial = 0x1000;
// A mesh whose records would exceed this many bytes is refused.
constexpr u64 kMostMeshBytes = u64{1} << 30;

}  // namespace

// What one submission shares between its front and back primitives.
struct ZGLRenderPolygonInterface::MeshArrays {
    // Both sides point at the same view-space positions; the back side only needs a negated copy
    // of the normals.
    u32 triangleCount;
    u32 vertexCount;
    const u32* indices;  // null: a strip
    float* positions;    // view space, 16 bytes a vertex
    float* normals;      // view space, 16 bytes a vertex
    const float* uvs;
    const S3DColor* colours;
};

NBXError ZGLRenderPolygonInterface::PopTransformation() {
    return S3DRenderParameterContext::PopTransformation();
}

NBXError ZGLRenderPolygonInterface::AddIndexedTriangleList(
    S3DMaterial* material, u32 flags, u32 triangleCount, u32 vertexCount, const float* positions,
    const float* normals, const float* uvs, const S3DColor* colours, const u32* indices) {
    if (!positions)
        return 3;
    // The flush comes before the empty-list test, so a call with no triangles can still be used to
    // draw what is waiting. Such a call returns 0 even without indices.
    if (flags & kSubmitFlush)
        (void)Flush();
    if (triangleCount == 0)
        return 0;
    if (!indices)
        return 3;
    // Keeps three times the count within 32 bits, so the index arithmetic 3 * f + 2 used later
    // cannot wrap.
    if (triangleCount > 0xFFFFFFFFu / 3)
        return 1;
    // Every index is checked before anything is built: a face that names a
    // vertex that is not there would be read out of the arrays.
    for (u64 i = 0; i < u64{triangleCount} * 3; ++i) {
        if (indices[i] >= vertexCount)
            return 1;
    }
    return SubmitMesh(material, triangleCount, vertexCount, positions, normals, uvs, colours,
                      indices);
}

NBXError ZGLRenderPolygonInterface::AddTriangleStrip(S3DMaterial* material, u32 flags,
                                                     u32 triangleCount, const float* positions,
                                                     const float* normals, const float* uvs,
                                                     const S3DColor* colours) {
    if (!positions)
        return 3;
    if (flags & kSubmitFlush)
        (void)Flush();
    // A strip of n triangles has n + 2 vertices; this limit keeps that sum within 32 bits.
    // StripFace then names no vertex beyond the last, so no index check is needed.
    if (triangleCount > 0xFFFFFFFDu)
        return 1;
    return SubmitMesh(material, triangleCount, triangleCount + 2, positions, normals, uvs, colours,
                      nullptr);
}

NBXError ZGLRenderPolygonInterface::AddVertexBuffer(S3DMaterial*, u32 flags,
                                                    S3DVertexBufferInterface* source, u32 first,
                                                    i32 end) {
    if (!source)
        return 3;
    if (flags & kSubmitFlush)
        (void)Flush();
    // The source is given this context to render into, together with the range; the material
    // argument is not passed on.
    return source->RenderBufferTo(this, 0, 0, first, end);
}

// Makes the view-space arrays once and lets SubmitSide build one primitive per side from them.
// Callers have already made sure that the indices are below the vertex count, and a null index
// array means a strip.
NBXError ZGLRenderPolygonInterface::SubmitMesh(S3DMaterial* material, u32 triangleCount,
                                               u32 vertexCount, const float* positions,
                                               const float* normals, const float* uvs,
                                               const S3DColor* colours, const u32* indices) {
    if (!material)
        return 3;
    if (triangleCount == 0)
        return 0;
    S3DMaterialE3DSurfaceAttribute* attribute = S3DMaterialE3DSurfaceAttribute::Of(material);
    // Nothing can be queued without the material's surface attribute, an attached target, the
    // queue's heap and the queue's device.
    NBXStackHeap heap = queue.stackHeap;
    if (!attribute || !targetDescriptor || !heap || !queue.device)
        return 1;
    // Computed in 64 bits, as the product can exceed 32. The limit of 2^30 bytes allows 67108864
    // vertices in each array.
    const u64 arrayBytes = u64{vertexCount} * 16;
    if (arrayBytes > kMostMeshBytes)
        return 1;
    // The arrays come from the queue's heap and are not freed here, because the queued primitives
    // keep pointers to them after this call returns.
    auto* viewPositions = static_cast<float*>(nbxStackHeapAllocate(heap, arrayBytes));
    auto* viewNormals = static_cast<float*>(nbxStackHeapAllocate(heap, arrayBytes));
    if (!viewPositions || !viewNormals)
        return 1;

    // Positions into view space.
    S3DMatrix rotation;
    S3DVector translation;
    GetViewTransformation(&rotation, &translation);
    E3DMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = static_cast<float>(rotation.m[r][c]);
        // The fourth column stays zero because the translation is handed to TransformPoints
        // separately. That lets the same matrix serve for the normals, with a zero translation.
        m.m[r][3] = 0;
    }
    const float t[3] = {static_cast<float>(translation.x), static_cast<float>(translation.y),
                        static_cast<float>(translation.z)};
    const float zero[3] = {0, 0, 0};
    for (u32 i = 0; i < vertexCount; ++i)
        viewPositions[4 * i + 3] = 0;
    m.TransformPoints(viewPositions, positions, vertexCount, t);

    // Must yield the same corners as the face records written in SubmitSide, or the computed
    // normals would belong to other triangles than those drawn.
    auto face = [&](u32 f, u32 out[3]) {
        if (indices) {
            out[0] = indices[3 * f];
            out[1] = indices[3 * f + 1];
            out[2] = indices[3 * f + 2];
        } else {
            StripFace(f, out);
        }
    };
    if (normals) {
        for (u32 i = 0; i < vertexCount; ++i)
            viewNormals[4 * i + 3] = 0;
        m.TransformPoints(viewNormals, normals, vertexCount, zero);
    } else {
        // Each face adds its unit normal to its three vertices; the sums
        // are made unit length.
        std::memset(viewNormals, 0, arrayBytes);
        for (u32 f = 0; f < triangleCount; ++f) {
            u32 v[3];
            face(f, v);
            const float* p0 = viewPositions + 4 * v[0];
            const float* p1 = viewPositions + 4 * v[1];
            const float* p2 = viewPositions + 4 * v[2];
            const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // The cross product of two edges, whose sign follows the winding: corners (0,0,0),
            // (1,0,0), (0,1,0) give (0,0,1). Reversing the order gives (0,0,-1).
            double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Scaling to unit length makes each face count equally, whatever its area. A face with
            // no area has a zero product and adds nothing to its corners.
            if (length > 0) {
                for (double& c : n)
                    c /= length;
            }
            for (u32 k : v) {
                for (int c = 0; c < 3; ++c)
                    viewNormals[4 * k + c] += static_cast<float>(n[c]);
            }
        }
        // Faces (0,0,1) and (1,0,0) meeting at a vertex sum to (1,0,1), which becomes about
        // (0.707,0,0.707). A vertex in no face, or one whose faces cancel out, keeps a zero
        // normal.
        for (u32 i = 0; i < vertexCount; ++i) {
            float* n = viewNormals + 4 * i;
            const double length =
                std::sqrt(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2]);
            if (length > 0) {
                for (int c = 0; c < 3; ++c)
                    n[c] = static_cast<float>(n[c] / length);
            }
        }
    }

    const MeshArrays mesh{triangleCount, vertexCount, indices, viewPositions,
                          viewNormals,   uvs,         colours};
    // The back side is submitted only after the front was accepted and only for a two-sided
    // material.
    const NBXError front = SubmitSide(mesh, &attribute->Front(), false);
    if (front != 0 || !attribute->IsTwoSided())
        return front;
    return SubmitSide(mesh, &attribute->Back(), true);
}

NBXError ZGLRenderPolygonInterface::SubmitSide(const MeshArrays& mesh,
                                               const E3DSurfaceMaterial* record, bool backSide) {
    NBXStackHeap heap = queue.stackHeap;
    // One block holds the primitive header, the mesh part, 8 bytes a vertex and then the faces: 8
    // bytes of header and 16 a triangle. Four vertices and two triangles need 32 and 40 bytes
    // after the two structures.
    const u64 faceBlockBytes = u64{mesh.triangleCount} * 16 + 8;
    const u64 bytes = sizeof(E3DPrimitive) + sizeof(E3DPrimitiveMesh) + u64{mesh.vertexCount} * 8 +
                      faceBlockBytes;
    // The face block's size is stored in a 32-bit word, and the total limit also keeps the size
    // stored in `reserved` within 32 bits.
    if (faceBlockBytes > 0xFFFFFFFFu || bytes > kMostMeshBytes)
        return 1;
    auto* block = static_cast<u8*>(nbxStackHeapAllocate(heap, bytes));
    if (!block)
        return 1;
    auto* primitive = reinterpret_cast<E3DPrimitive*>(block);
    primitive->kind = kMeshKind;
    primitive->material = record;
    primitive->count = mesh.vertexCount;
    primitive->reserved = static_cast<u32>(bytes - 16);
    auto* meshPart = reinterpret_cast<E3DPrimitiveMesh*>(primitive + 1);
    meshPart->positions = mesh.positions;
    meshPart->normals = mesh.normals;
    if (backSide) {
        // The back side faces the other way, so it gets its own negated normals; the shared array
        // must stay unchanged because the front primitive already points at it.
        auto* flipped = static_cast<float*>(nbxStackHeapAllocate(heap, u64{mesh.vertexCount} * 16));
        if (!flipped)
            return 1;
        for (u64 i = 0; i < u64{mesh.vertexCount} * 4; ++i)
            flipped[i] = -mesh.normals[i];
        meshPart->normals = flipped;
    }
    u8* inlineRecords = reinterpret_cast<u8*>(meshPart + 1);
    const u32* vertexColours = nullptr;
    // The 8 bytes a vertex hold either texture coordinates or colours, never both. When the
    // coordinates take the place, colours travel separately as an argument to AddPrimitive.
    if ((record->flags & kTexturedMaterial) && mesh.uvs) {
        std::memcpy(inlineRecords, mesh.uvs, u64{mesh.vertexCount} * 8);
        primitive->kind |= kE3DPrimitiveTextured;
        if (mesh.colours)
            vertexColours = reinterpret_cast<const u32*>(mesh.colours);
    } else if (mesh.colours) {
        std::memcpy(inlineRecords, mesh.colours, u64{mesh.vertexCount} * 8);
        primitive->kind |= kE3DPrimitiveColours;
    } else {
        // With neither kind of data the records are zeroed, so the block holds no leftover heap
        // contents, and no extra kind bit is set.
        std::memset(inlineRecords, 0, u64{mesh.vertexCount} * 8);
    }
    auto* faceBlock = reinterpret_cast<u32*>(inlineRecords + u64{mesh.vertexCount} * 8);
    faceBlock[0] = static_cast<u32>(faceBlockBytes);
    faceBlock[1] = mesh.triangleCount;
    u32* faces = faceBlock + 2;
    // Each face takes four words: the corner count 3, then its indices. Triangle 1 of a strip is
    // written as 3, 1, 3, 2.
    for (u32 f = 0; f < mesh.triangleCount; ++f, faces += 4) {
        faces[0] = 3;
        if (mesh.indices) {
            faces[1] = mesh.indices[3 * f];
            faces[2] = mesh.indices[3 * f + 1];
            faces[3] = mesh.indices[3 * f + 2];
        } else {
            StripFace(f, faces + 1);
        }
    }

    // The transformation's colour and transparency modulate the mesh.
    i32 opacity = 0;
    u32 pair[2] = {};
    const u32* colourPair = nullptr;
    if (transformTop) {
        // Transparency is capped at 256, so 300 is passed as 256; with no transformation on the
        // stack it is 0.
        opacity = static_cast<i32>(std::min<u32>(transformTop->transparency, 256));
        const S3DColor& c = transformTop->colour;
        // A multiplier of 0xFFFFFF with nothing added changes no colour, so the pair stays null.
        // The top bytes are left out of the test but are copied with the pair.
        if ((c.rgbMul & 0xFFFFFF) != 0xFFFFFF || (c.rgbAdd & 0xFFFFFF) != 0) {
            pair[0] = c.rgbMul;
            pair[1] = c.rgbAdd;
            colourPair = pair;
        }
    }
    if (queue.AddPrimitive(primitive, colourPair, opacity, 0, vertexColours) != 0)
        return 1;
    // Set only once the queue has accepted the primitive; HasPending3D reports it.
    pending3D = 1;
    return 0;
}

}  // namespace ZerovaGL
