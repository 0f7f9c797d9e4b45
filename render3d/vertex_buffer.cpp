/*
 * Forwards mesh, transformation and rendering calls to a storage object through one null-checking
 * helper, so that a call without a storage gives a fixed fallback answer instead of following a
 * null pointer. A few methods step outside that helper because they must unwrap an argument, fill
 * an output or use the owned objects, which the storage knows nothing about. Clearing and
 * destruction deal with the storage first and the owned objects after it. New storages come from a
 * factory that either builds the CPU class or calls a maker held in one process-wide atomic
 * pointer, which has to be installed before type 3 is asked for.
 */
#include "render3d/vertex_buffer.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "render3d/render_buffer.h"
#include "render3d/render_context_interface.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DVertexBuffer, ZerovaGL::S3DVertexBufferInterface);

namespace {

// Null until a maker is installed, so type 3 gives no storage before then. Being atomic, it can be
// replaced while another thread is in CreateRenderBuffer; that call then uses either the old maker
// or the new one.
std::atomic<S3DRenderBufferMakerProc> openGLMaker{nullptr};

}  // namespace

S3DRenderBufferMakerProc SetRenderBufferMaker(S3DRenderBufferMakerProc maker) {
    // Storing the new maker and fetching the old one is a single step, so no replacement by
    // another thread can be lost between them. A caller can restore the former state by passing
    // the returned pointer back in.
    return openGLMaker.exchange(maker);
}

S3DVertexBufferInterface* S3DVertexBuffer::CreateRenderBuffer(u32 type) {
    if (type == 3) {
        // Loaded once into a local, so that the null test and the call below use the same pointer
        // even if the maker is removed in between.
        const S3DRenderBufferMakerProc maker = openGLMaker.load();
        return maker ? maker() : nullptr;
    }
    // The nothrow form turns lack of memory into a null result that the caller must test for.
    // Nothing here keeps the new storage; the caller owns it until it hands it on.
    return new (std::nothrow) S3DRenderBuffer;
}

// ---- the vertex buffer ----

S3DVertexBuffer::S3DVertexBuffer()
    : storage(new (std::nothrow) S3DRenderBuffer), ownsStorage(storage != nullptr) {}

// In the initialisers both names mean the parameters, so a null storage is never marked as owned.
// With ownsStorage false the storage must outlive this object. The default constructor instead
// reads the member storage when it sets ownsStorage, which relies on storage being declared first
// in the class.
S3DVertexBuffer::S3DVertexBuffer(S3DVertexBufferInterface* storage, bool ownsStorage)
    : storage(storage), ownsStorage(storage && ownsStorage) {}

S3DVertexBuffer::~S3DVertexBuffer() {
    if (ownsStorage)
        delete storage;
    // With the pointer cleared, an owned object whose destructor calls back into this buffer gets
    // the fallback answers rather than reaching a deleted storage.
    storage = nullptr;
    ownsStorage = false;
    // Removed last, so the owned objects are still alive while the storage's destructor runs.
    ownedObjects.RemoveAll();
}

namespace {

// The storage's answer, or `none` without a storage.
template <class R, class... Params, class... Args>
R Pass(S3DVertexBufferInterface* storage, R (S3DVertexBufferInterface::*operation)(Params...),
       std::type_identity_t<R> none, Args&&... args) {
    // The type R is deduced from the operation alone: type_identity_t keeps `none` out of the
    // deduction, so a plain 1 converts to whatever the operation returns. Params and Args are
    // deduced separately, which lets arguments convert as in an ordinary call. The call through
    // the member pointer is still virtual and reaches the storage's own override.
    return storage ? (storage->*operation)(std::forward<Args>(args)...) : none;
}

// Needed beside the overload above because a method inherited from S3DRenderBufferInterface has a
// member pointer of that class, and template deduction does not convert it to one of the derived
// interface. Hence the callers below write RB for inherited operations and VB for those the vertex
// buffer interface adds.
template <class R, class... Params, class... Args>
R Pass(S3DVertexBufferInterface* storage, R (S3DRenderBufferInterface::*operation)(Params...),
       std::type_identity_t<R> none, Args&&... args) {
    return storage ? (storage->*operation)(std::forward<Args>(args)...) : none;
}

}  // namespace

using VB = S3DVertexBufferInterface;
using RB = S3DRenderBufferInterface;

// Only the storage pointer is checked at this layer. Null arguments pass through unchanged, here
// and in the other forwarding methods, and their meaning is up to the storage.
NBXError S3DVertexBuffer::AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                  const S3DColor* colour, u32 transparency) {
    return Pass(storage, &RB::AddMatrixTransformation, 1, m, t, colour, transparency);
}
NBXError S3DVertexBuffer::SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                  const S3DColor* colour, u32 transparency) {
    return Pass(storage, &RB::SetMatrixTransformation, 1, m, t, colour, transparency);
}
// Without a storage the outputs are left unwritten, so check the result before reading them.
NBXError S3DVertexBuffer::GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                  u32* transparency) {
    return Pass(storage, &RB::GetMatrixTransformation, 1, m, t, colour, transparency);
}
// The transformation state lives in the storage and no depth is counted here. Two vertex buffers
// placed over one storage therefore share the same state.
NBXError S3DVertexBuffer::PushTransformation() {
    return Pass(storage, &RB::PushTransformation, 1);
}
NBXError S3DVertexBuffer::PopTransformation() {
    return Pass(storage, &RB::PopTransformation, 1);
}
NBXError S3DVertexBuffer::ResetTransformation() {
    return Pass(storage, &RB::ResetTransformation, 1);
}
NBXError S3DVertexBuffer::SetTaggedData(const char16_t* name, u32 type, const void* values,
                                        u32 count) {
    return Pass(storage, &RB::SetTaggedData, 1, name, type, values, count);
}
NBXError S3DVertexBuffer::AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                 u32 triangleCount, u32 vertexCount,
                                                 const float* positions, const float* normals,
                                                 const float* uvs, const S3DColor* colours,
                                                 const u32* indices) {
    // Positions, normals and uvs have one type, as do the counts, so swapped arguments would still
    // compile. The order has to follow the interface's declaration.
    return Pass(storage, &RB::AddIndexedTriangleList, 1, material, flags, triangleCount,
                vertexCount, positions, normals, uvs, colours, indices);
}
NBXError S3DVertexBuffer::AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                           const float* positions, const float* normals,
                                           const float* uvs, const S3DColor* colours) {
    return Pass(storage, &RB::AddTriangleStrip, 1, material, flags, triangleCount, positions,
                normals, uvs, colours);
}
NBXError S3DVertexBuffer::AddVertexBuffer(S3DMaterial* material, u32 flags,
                                          S3DVertexBufferInterface* source, u32 first, i32 end) {
    // Tested by hand rather than through Pass, whose arguments are evaluated before it looks at
    // the storage: source->GetRenderBuffer() would already have run on a null source.
    if (!storage || !source)
        return 1;
    // For a source of this class GetRenderBuffer returns its storage pointer, which is null if it
    // has none. If the source owns that storage, its destructor deletes it, so the source must
    // live as long as the pointer is in use.
    return storage->AddVertexBuffer(material, flags, source->GetRenderBuffer(), first, end);
}
NBXError S3DVertexBuffer::Flush() {
    return Pass(storage, &RB::Flush, 1);
}
// The caller gives up the object with this call. As nothing reports whether it was kept, the
// caller should not rely on the pointer afterwards. Null is ignored.
void S3DVertexBuffer::AddOwnedObject(NBXObject* object) {
    if (object)
        NBX_IGNORE_STATUS(ownedObjects.Add(object), "an object that cannot be kept is deleted");
}
// The fallback of 0 ends loops bounded by this count at once, so GetTotalTriangleCount and
// GetTotalVertexCount also give 0 without a storage.
u32 S3DVertexBuffer::GetMeshCount() {
    return Pass(storage, &VB::GetMeshCount, 0u);
}
NBXError S3DVertexBuffer::GetMeshInfoAt(S3DMeshInfo* out, u32 index, u32 maxVertices) {
    return Pass(storage, &VB::GetMeshInfoAt, 1, out, index, maxVertices);
}
NBXError S3DVertexBuffer::UpdateIndexedTriangleList(u32 index, u32 reserved, u32 triangleCount,
                                                    u32 vertexCount, const float* positions,
                                                    const float* normals, const float* uvs,
                                                    const S3DColor* colours, const u32* indices) {
    return Pass(storage, &VB::UpdateIndexedTriangleList, 1, index, reserved, triangleCount,
                vertexCount, positions, normals, uvs, colours, indices);
}
NBXError S3DVertexBuffer::UpdateTriangleStrip(u32 index, u32 reserved, u32 triangleCount,
                                              const float* positions, const float* normals,
                                              const float* uvs, const S3DColor* colours) {
    return Pass(storage, &VB::UpdateTriangleStrip, 1, index, reserved, triangleCount, positions,
                normals, uvs, colours);
}
NBXError S3DVertexBuffer::UpdateSubIndexedTriangleList(u32 index, u32 subList, u32 triangleCount,
                                                       const u32* indices) {
    return Pass(storage, &VB::UpdateSubIndexedTriangleList, 1, index, subList, triangleCount,
                indices);
}
NBXError S3DVertexBuffer::SetSubMeshDensity(u32 index, float density) {
    return Pass(storage, &VB::SetSubMeshDensity, 1, index, density);
}
NBXError S3DVertexBuffer::SetBoneWeightMap(u32 index, u32 boneCount, const float* const* weights) {
    return Pass(storage, &VB::SetBoneWeightMap, 1, index, boneCount, weights);
}
NBXError S3DVertexBuffer::SetBoneMatrix(u32 index, u32 boneCount, const float* matrices,
                                        const float* translations) {
    return Pass(storage, &VB::SetBoneMatrix, 1, index, boneCount, matrices, translations);
}
NBXError S3DVertexBuffer::AllocateMorphing(u32 index, u32 targetCount) {
    return Pass(storage, &VB::AllocateMorphing, 1, index, targetCount);
}
NBXError S3DVertexBuffer::SetMorphingTargetMesh(u32 index, u32 target, u32 vertexCount,
                                                const float* positions, const float* normals,
                                                const float* uvs, const S3DColor* colours) {
    return Pass(storage, &VB::SetMorphingTargetMesh, 1, index, target, vertexCount, positions,
                normals, uvs, colours);
}
NBXError S3DVertexBuffer::SetMorphingApplication(u32 index, i32 first, i32 second, float weight) {
    return Pass(storage, &VB::SetMorphingApplication, 1, index, first, second, weight);
}
NBXError S3DVertexBuffer::GetMorphingApplication(u32 index, i32* first, i32* second,
                                                 float* weight) {
    return Pass(storage, &VB::GetMorphingApplication, 1, index, first, second, weight);
}
NBXError S3DVertexBuffer::EnableToRenderMesh(u32 first, i32 end, bool enable) {
    return Pass(storage, &VB::EnableToRenderMesh, 1, first, end, enable);
}
bool S3DVertexBuffer::IsEnabledToRenderMesh(u32 index) {
    return Pass(storage, &VB::IsEnabledToRenderMesh, false, index);
}
// The target is handed on as given; only AddVertexBuffer replaces a buffer argument by its
// storage.
NBXError S3DVertexBuffer::RenderBufferTo(S3DRenderBufferInterface* target, u32 excludeLow,
                                         u32 excludeHigh, u32 first, i32 end) {
    return Pass(storage, &VB::RenderBufferTo, 1, target, excludeLow, excludeHigh, first, end);
}
NBXError S3DVertexBuffer::ClearBuffer() {
    const NBXError result = Pass(storage, &VB::ClearBuffer, 1);
    // Runs whatever the storage answered, even without a storage, so a failing result does not
    // mean that the owned objects survived. They go after the storage's clearing, which still
    // finds them alive.
    ownedObjects.RemoveAll();
    return result;
}
u32 S3DVertexBuffer::SetBufferUnitSize(u32 bytes) {
    return Pass(storage, &VB::SetBufferUnitSize, 0u, bytes);
}
// Callers such as IsVisibleIn pass an uninitialised array and read it without any check, so the
// centre is zeroed when there is no storage. With radius 0, scale 0.5 and margin 2, IsVisibleIn
// then tests a sphere of radius (0.5 + 1.0) * 0 + 2 = 2 at the origin.
double S3DVertexBuffer::GetCircumscribedSphere(float centre[3]) {
    if (!storage) {
        if (centre)
            centre[0] = centre[1] = centre[2] = 0;
        return 0;
    }
    return storage->GetCircumscribedSphere(centre);
}

}  // namespace ZerovaGL
